#!/usr/bin/python3
"""Throughput and reply latency of `velto --shell`, with jq on the same streams.

Usage: bench/shell_bench.py PATH/TO/velto [--before PATH/TO/velto] [--commands N]
                            [--latency N] [--runs N] [--keep DIR]

Two streams of commands:

- session: what the extension sends in a session of a user who works among 150 windows.
  Focus changes, back, forward and select of a row of the menu the last reply listed; every
  navigation is followed by the focus of the window the reply asked to activate, as the
  extension reports the arrival; now and then a window closes and another one opens; the
  focused window is ticked. The history holds its 100 visits after the first few hundred
  commands, so every reply carries a full `live` list. The stream is made by playing the
  extension against velto itself, one command at a time, and reading each reply.
- mixed: the earlier fixed pseudo-random mix of focus, back, forward, select and ticks of
  random windows, which sends no arrival after a navigation and selects rows that are
  seldom listed; its history stays at a few visits.

Throughput runs the program on the whole stream in a file and reads its output from a
pipe, in chunks as large as the pipe gives, until it ends; beside `jq -c .` on the same
stream. Latency sends one command at a time and waits for its reply
(ticks get no reply and are left out), beside `jq -c --unbuffered .`, which answers line by
line where plain jq would hold its output back.

Each measurement runs velto (and the build given with --before) and jq in turn, --runs
times, and each run gives a ratio: the line rate of velto over jq's (higher is better),
the median and the 99th-percentile reply latency of velto over jq's (lower is better). On
a shared machine the absolute figures drift with the load; the programs of one run are
measured within seconds of each other, so their ratios drift less.

--keep DIR writes each stream and velto's output for it into DIR (NAME.in, NAME.out), so
that the output of two builds can be compared byte for byte.
"""

import argparse
import io
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WINDOWS = 150


def window(i):
    return {"id": 1000 + i, "application": f"App{i % 40}", "title": f"Document {i} - App{i % 40}",
            "processID": 0}


def line_of(command):
    return json.dumps(command, separators=(",", ":")).encode()


def mixed_stream(count, seed=7):
    rng = random.Random(seed)
    lines = []
    for n in range(count):
        pick = rng.random()
        if pick < 0.45:
            command = {"action": "focus", "window": window(rng.randrange(WINDOWS))}
        elif pick < 0.60:
            command = {"action": "back"}
        elif pick < 0.70:
            command = {"action": "forward"}
        elif pick < 0.80:
            command = {"action": "select", "sequence": max(1, n // 2 - rng.randrange(6))}
        else:
            command = {"action": "tick", "id": 1000 + rng.randrange(WINDOWS)}
        command["generation"] = n
        lines.append(line_of(command))
    return b"\n".join(lines) + b"\n"


class Replies:
    """velto --shell, spoken to one command at a time."""

    def __init__(self, velto, env):
        self.process = subprocess.Popen([velto, "--shell"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, bufsize=0)
        # Unbuffered for writing, buffered for reading: a raw readline would read byte by byte.
        self.output = io.BufferedReader(self.process.stdout, 1 << 16)

    def send(self, line, generation, replies):
        self.process.stdin.write(line + b"\n")
        if not replies:
            return None
        # A tick answers only when it changed the history: such a reply comes before the
        # one waited for.
        while True:
            text = self.output.readline()
            if not text:
                raise SystemExit("velto ended while the session stream was made")
            reply = json.loads(text)
            if reply["generation"] == generation:
                return reply

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def session_stream(velto, env, count, seed=5):
    """The extension's side of a session, played against velto; returns the stream and the
    mean length of the replies' `live` lists."""
    rng = random.Random(seed)
    windows = list(range(WINDOWS))  # the open windows, by number
    opened = WINDOWS                 # the next new window's number
    focused = rng.choice(windows)
    rows, activate = [], None
    lines, live = [], []
    peer = Replies(velto, env)
    try:
        for n in range(count):
            replies = True
            if activate is not None:
                # The extension activated the window the last reply named: its focus follows.
                focused = activate - 1000
                command = {"action": "focus", "window": window(focused)}
            else:
                pick = rng.random()
                if pick < 0.36:
                    focused = rng.choice(windows)
                    command = {"action": "focus", "window": window(focused)}
                elif pick < 0.48:
                    command = {"action": "back"}
                elif pick < 0.56:
                    command = {"action": "forward"}
                elif pick < 0.66 and rows:
                    command = {"action": "select", "sequence": rng.choice(rows)["sequence"]}
                elif pick < 0.68:
                    gone = rng.choice([w for w in windows if w != focused])
                    windows.remove(gone)
                    windows.append(opened)
                    opened += 1
                    command = {"action": "closed", "id": 1000 + gone}
                else:
                    command = {"action": "tick", "id": 1000 + focused}
                    replies = False
            command["generation"] = n
            line = line_of(command)
            lines.append(line)
            reply = peer.send(line, n, replies)
            if reply is None:
                continue
            rows = reply["rows"]
            activate = reply.get("activate")
            live.append(len(reply["live"]))
    finally:
        peer.close()
    return b"\n".join(lines) + b"\n", statistics.mean(live)


def throughput(argv, stream, env, keep=None):
    """Runs the program on the stream file and reads its output from a pipe as fast as the
    pipe gives it: the seconds taken, the output's lines and bytes. With keep, a file that
    the output is copied into."""
    room = bytearray(1 << 20)
    lines = size = 0
    with open(stream, "rb") as source:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdin=source, stdout=subprocess.PIPE, env=env, bufsize=0)
        while True:
            count = process.stdout.readinto(room)
            if not count:
                break
            lines += room.count(b"\n", 0, count)
            size += count
            if keep:
                keep.write(memoryview(room)[:count])
        if process.wait() != 0:
            raise SystemExit(f"{argv[0]} failed with status {process.returncode}")
        elapsed = time.perf_counter() - start
    return elapsed, lines, size


def latency(argv, lines, env):
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
    output = io.BufferedReader(process.stdout, 1 << 16)
    samples = []
    for line in lines:
        start = time.perf_counter()
        process.stdin.write(line + b"\n")
        reply = output.readline()
        samples.append(time.perf_counter() - start)
        if not reply:
            raise SystemExit("no reply from " + argv[0])
    process.stdin.close()
    process.wait()
    samples.sort()
    return statistics.median(samples), samples[int(len(samples) * 0.99) - 1]


def spread(values):
    return f"min {min(values):.2f}  median {statistics.median(values):.2f}  max {max(values):.2f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velto")
    parser.add_argument("--before", help="another build of velto, measured beside it in every run")
    parser.add_argument("--commands", type=int, default=200000)
    parser.add_argument("--latency", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep")
    options = parser.parse_args()

    state = tempfile.mkdtemp(prefix="velto-bench-")
    env = dict(os.environ, XDG_STATE_HOME=state)
    try:
        veltos = [("velto", options.velto)] + ([("before", options.before)] if options.before else [])
        streams = []
        for name, make in (("session", lambda count, seed: session_stream(options.velto, env, count, seed)),
                           ("mixed", lambda count, seed: (mixed_stream(count, seed), None))):
            data, mean_live = make(options.commands, 5)
            replying = [line for line in make(options.latency, 11)[0].splitlines() if b'"tick"' not in line]
            streams.append((name, data, replying))
            live = f", mean length of `live` {mean_live:.1f}" if mean_live is not None else ""
            print(f"{name} stream: {options.commands} commands, {len(data) / 1e6:.1f} MB{live}")
        print(f"{options.runs} runs of each program per stream")

        summary = []
        for name, data, replying in streams:
            folder = options.keep or state
            os.makedirs(folder, exist_ok=True)
            stream = os.path.join(folder, name + ".in")
            with open(stream, "wb") as stream_file:
                stream_file.write(data)
            rates = {who: [] for who, _ in veltos}
            medians = {who: [] for who, _ in veltos}
            tails = {who: [] for who, _ in veltos}
            sizes = {}
            piped = [(who, [path, "--shell"]) for who, path in veltos] + [("jq -c .", ["jq", "-c", "."])]
            for run in range(options.runs):
                rate = {}
                for who, argv in piped:
                    kept = None
                    if options.keep and who == "velto" and run == 0:
                        kept = open(os.path.join(options.keep, name + ".out"), "wb")
                    try:
                        elapsed, lines, size = throughput(argv, stream, env, kept)
                    finally:
                        if kept:
                            kept.close()
                    rate[who] = options.commands / elapsed
                    sizes[who] = size
                    print(f"  {name}: {who:8} throughput {rate[who]:10.0f} commands/s "
                          f"({lines} lines, {size} bytes out, {elapsed:.2f} s)")
                for who, _ in veltos:
                    rates[who].append(rate[who] / rate["jq -c ."])
            answered = [(who, [path, "--shell"]) for who, path in veltos]
            answered.append(("jq -c --unbuffered .", ["jq", "-c", "--unbuffered", "."]))
            for run in range(options.runs):
                times = {}
                for who, argv in answered:
                    times[who] = latency(argv, replying, env)
                    median, p99 = times[who]
                    print(f"  {name}: {who:20} reply latency over {len(replying)} commands: "
                          f"median {median * 1e6:.0f} us, 99th percentile {p99 * 1e6:.0f} us")
                for who, _ in veltos:
                    medians[who].append(times[who][0] / times["jq -c --unbuffered ."][0])
                    tails[who].append(times[who][1] / times["jq -c --unbuffered ."][1])
            summary.append((name, rates, medians, tails, sizes))

        print("ratios over jq, per run of each:")
        for name, rates, medians, tails, sizes in summary:
            jq = sizes["jq -c ."]
            print(f"  {name} stream (output of jq -c .: {jq} bytes)")
            for who, _ in veltos:
                print(f"    {who} (output {sizes[who]} bytes, {sizes[who] / jq:.1f}x jq's)")
                print(f"      line rate against jq -c . (goal >= 1.5):  {spread(rates[who])}")
                print(f"      median reply latency (goal <= 1):        {spread(medians[who])}")
                print(f"      99th-percentile latency (goal <= 1):     {spread(tails[who])}")
    finally:
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
