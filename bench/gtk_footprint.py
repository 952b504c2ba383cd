#!/usr/bin/python3
"""Footprint of a GTK program beside the benchmark's own minimal GTK 4 bar, in one run on one
private headless desktop (bench/private_desktop.py).

Usage: bench/gtk_footprint.py [--seconds N] [--reference PATH] [--reference-env NAME=VALUE]...
                              [--env NAME=VALUE]... [--compare PATH [--rounds N]] PROGRAM [ARGUMENTS...]

A window of the X11 fixture program comes first; then both programs start together. Once
both have mapped their windows, the fixture window is activated, so that neither of the two
has the focus (a program that follows the focused window would otherwise read the other
one's accessibility tree). When the start-up work of each has settled, its resident memory
(VmRSS) and thread count are read. Then both sit idle for N seconds (default 30), over which their CPU time (utime + stime) and
wake-ups are counted. A wake-up is a voluntary context switch (a sleep that ended), summed
over all threads; involuntary ones are preemptions, which count the machine's load rather
than the program's work, and are shown on a line of their own. The thread count is read
again at the end: GTK's start-up threads (font and icon loading on GLib's pool) end about
15 s after their last task.

With --compare, a second build of the program (started with the same arguments and
environment) is measured by turns with the first, each on a desktop of its own beside a
reference of its own, for N rounds (default 3): two copies of one GTK application on one
session bus would meet as a second launch. A summary of the idle figures of both follows.
"""

import argparse
import glob
import os
import subprocess
import sys
import time

from private_desktop import PrivateDesktop, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")


def status_fields(path):
    fields = {}
    with open(path) as file:
        for line in file:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as file:
        # The command name may hold blanks: the fields after it start at the last ")".
        after = file.read().rsplit(")", 1)[1].split()
    return (int(after[11]) + int(after[12])) / TICKS  # utime, stime


def context_switches(pid):
    """Each live thread's voluntary and involuntary context switches and name, by thread id."""
    counts = {}
    for path in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            fields = status_fields(path)
        except OSError:  # the thread ended meanwhile
            continue
        counts[path.split("/")[-2]] = (int(fields["voluntary_ctxt_switches"]),
                                       int(fields["nonvoluntary_ctxt_switches"]), fields["Name"])
    return counts


def switches_since(before, after):
    """The switches of the threads alive at the end since `before` (a thread that ended
    meanwhile takes its count with it; one that began counts from zero): voluntary,
    involuntary, and the voluntary ones by thread name."""
    since = {thread: (counts[0] - before.get(thread, (0, 0))[0], counts[1] - before.get(thread, (0, 0))[1], counts[2])
             for thread, counts in after.items()}
    by_name = {}
    for voluntary, _, name in since.values():
        by_name[name] = by_name.get(name, 0) + voluntary
    return sum(s[0] for s in since.values()), sum(s[1] for s in since.values()), by_name


def settled(pid, quiet=0.3, timeout=10.0):
    """Waits until the process used no CPU time for `quiet` seconds (or the timeout passed)."""
    deadline = time.monotonic() + timeout
    last, since = cpu_seconds(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = cpu_seconds(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return


def environment(pairs):
    env = {}
    for pair in pairs:
        name, separator, value = pair.partition("=")
        if not separator:
            raise SystemExit(f"not NAME=VALUE: {pair}")
        env[name] = value
    return env


def measure(program, env, options):
    """The figures of the program and of the reference, started together on a desktop of their own."""
    runs = [("program", program, env), ("reference", [options.reference], environment(options.reference_env))]
    with PrivateDesktop() as desktop:
        focus = desktop.start([options.fixture, "--name", "Idle window"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
        reply = focus.stdout.readline().split()
        if reply[:1] != ["window"]:
            raise SystemExit(f"{options.fixture} did not map a window")
        window = int(reply[1], 16)
        processes = {name: desktop.start(argv, env) for name, argv, env in runs}
        figures = {}
        for (name, argv, _), process in zip(runs, processes.values()):
            if not desktop.wait_for_window(process):
                raise SystemExit(f"{name} {argv[0]}: no window (exit status {process.poll()})")
        desktop.activate(window)
        wait_until(lambda: desktop.active_window() == window, what="the idle window's activation")
        for name, process in processes.items():
            settled(process.pid)
            fields = status_fields(f"/proc/{process.pid}/status")
            figures[name] = {"rss": int(fields["VmRSS"].split()[0]) / 1024, "threads": int(fields["Threads"])}

        start = {name: (cpu_seconds(p.pid), context_switches(p.pid)) for name, p in processes.items()}
        began = time.monotonic()
        time.sleep(options.seconds)
        elapsed = time.monotonic() - began
        for name, process in processes.items():
            if process.poll() is not None:
                raise SystemExit(f"{name} ended while idle (exit status {process.returncode})")
            cpu = cpu_seconds(process.pid)
            voluntary, involuntary, by_thread = switches_since(start[name][1], context_switches(process.pid))
            figures[name]["cpu"] = (cpu - start[name][0]) / elapsed * 100
            figures[name]["wakeups"] = voluntary / elapsed
            figures[name]["by-thread"] = {thread: count / elapsed for thread, count in by_thread.items()}
            figures[name]["preemptions"] = involuntary / elapsed
            figures[name]["threads-idle"] = int(status_fields(f"/proc/{process.pid}/status")["Threads"])
    return figures, elapsed


def report(program, figures, elapsed, options):
    rows = [("resident memory after start (MB)", "rss", "{:.1f}"), ("threads after start", "threads", "{:d}"),
            (f"idle CPU over {elapsed:.0f} s (% of a core)", "cpu", "{:.3f}"),
            (f"idle wake-ups per second over {elapsed:.0f} s", "wakeups", "{:.1f}"),
            (f"idle preemptions per second over {elapsed:.0f} s", "preemptions", "{:.1f}"),
            (f"threads after {elapsed:.0f} s idle", "threads-idle", "{:d}")]
    print(f"program:   {' '.join(program)}")
    print(f"reference: {options.reference} {' '.join(options.reference_env)}".rstrip())
    print(f"{'':44} {'program':>10} {'reference':>10} {'ratio':>8}")
    for title, key, form in rows:
        mine, theirs = figures["program"][key], figures["reference"][key]
        ratio = f"{mine / theirs:.2f}" if theirs else "-"
        print(f"{title:44} {form.format(mine):>10} {form.format(theirs):>10} {ratio:>8}")
    for name in ("program", "reference"):
        threads = ", ".join(f"{thread} {rate:.1f}" for thread, rate in sorted(figures[name]["by-thread"].items()))
        print(f"idle wake-ups per second by thread, {name}: {threads}")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    build = os.path.normpath(os.path.join(HERE, "..", "build", "plain"))
    parser.add_argument("--seconds", type=float, default=30.0, help="idle time measured (default 30)")
    parser.add_argument("--reference", default=os.path.join(build, "bench", "reference_bar"))
    parser.add_argument("--reference-env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--fixture", default=os.path.join(build, "tests", "fixtures", "x11", "x11_window"),
                        help="the X11 window program that holds the focus while both are idle")
    parser.add_argument("--compare", metavar="PATH",
                        help="another build of the program, measured by turns with it")
    parser.add_argument("--rounds", type=int, default=3, help="turns of each build with --compare (default 3)")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if not options.program:
        parser.error("which program?")

    programs = [options.program]
    if options.compare:
        programs.append([options.compare] + options.program[1:])
    rounds = options.rounds if options.compare else 1
    measured = {index: [] for index in range(len(programs))}
    for turn in range(rounds):
        for index, program in enumerate(programs):
            if options.compare:
                print(f"round {turn + 1}, {'program' if index == 0 else 'compared'}")
            figures, elapsed = measure(program, environment(options.env), options)
            report(program, figures, elapsed, options)
            measured[index].append(figures)
            print()
    if options.compare:
        print("idle figures by turns (program / compared, each beside its own reference):")
        for key, what in (("wakeups", "wake-ups per second"), ("cpu", "CPU, % of a core")):
            for index, name in enumerate(("program", "compared")):
                values = " ".join(f"{f['program'][key]:.2f}" for f in measured[index])
                references = " ".join(f"{f['reference'][key]:.2f}" for f in measured[index])
                print(f"  {what:22} {name:9} {values}   (references {references})")
        differences = [a["program"]["wakeups"] - b["program"]["wakeups"] for a, b in zip(measured[0], measured[1])]
        print(f"  wake-ups per second, program minus compared, round by round: "
              f"{' '.join(f'{d:+.2f}' for d in differences)}")


if __name__ == "__main__":
    main()
