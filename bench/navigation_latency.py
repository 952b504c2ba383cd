#!/usr/bin/python3
"""Navigation latency: Alt+[ (and Alt+]) pressed through XTest until the window manager's
_NET_ACTIVE_WINDOW names the target, with velto in GTK mode among windows of the X11
fixture program, beside the window manager's own activation latency in the same run.

Usage: bench/navigation_latency.py [--velto PATH] [--fixture PATH] [--windows N]
                                   [--navigations N] [--pause MIN MAX] [--seed N]

The reference: N activations requested the way pagers and `wmctrl -i -a` request them (a
_NET_ACTIVE_WINDOW client message to the root), each timed from the request to the
property change. The program: the fixture windows are activated once in order, so that
velto records a visit of each, then Alt+[ goes back through them and Alt+] forward again,
in sweeps, N presses in all, each timed from the key press to the property change. Without
--velto only the reference is measured.

After each arrival the benchmark pauses for a random time between MIN and MAX ms (default
150 to 300), drawn from a generator of its own: velto reads X events every 55 ms, and a
fixed pause would put every press at the same point of that cycle and measure one latency
instead of the spread a user meets. The seed is printed, so a run can be repeated.
"""

import argparse
import math
import os
import random
import select
import statistics
import subprocess
import time

from Xlib import X, XK
from Xlib.ext import xtest

from private_desktop import PrivateDesktop

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 2.0


class ActiveWindowWatch:
    """Waits for _NET_ACTIVE_WINDOW to change, on PropertyNotify of the root window."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.x = desktop.x
        self.atom = desktop.atom("_NET_ACTIVE_WINDOW")
        desktop.root.change_attributes(event_mask=X.PropertyChangeMask)
        self.x.sync()

    def drain(self):
        while self.x.pending_events():
            self.x.next_event()

    def wait_change(self, previous, deadline):
        """The window that became active after `previous`, or None when none did by the
        deadline. openbox may name no window (0) on the way: that is not an arrival."""
        while True:
            while self.x.pending_events():
                seen = self.x.next_event()
                if seen.type == X.PropertyNotify and seen.atom == self.atom:
                    active = self.desktop.active_window()
                    if active and active != previous:
                        return active
            remaining = deadline - time.perf_counter()
            if remaining <= 0:
                return None
            select.select([self.x], [], [], remaining)


def activate_and_time(desktop, watch, window):
    current = desktop.active_window()
    watch.drain()
    start = time.perf_counter()
    desktop.activate(window, current)
    arrived = current
    while arrived is not None and arrived != window:  # another window may come first
        arrived = watch.wait_change(arrived, start + TIMEOUT)
    return time.perf_counter() - start if arrived == window else None


def press(desktop, keysym_name):
    x = desktop.x
    alt = x.keysym_to_keycode(XK.string_to_keysym("Alt_L"))
    key = x.keysym_to_keycode(XK.string_to_keysym(keysym_name))
    xtest.fake_input(x, X.KeyPress, alt)
    start = time.perf_counter()
    xtest.fake_input(x, X.KeyPress, key)
    xtest.fake_input(x, X.KeyRelease, key)
    xtest.fake_input(x, X.KeyRelease, alt)
    x.flush()
    return start


def summary(samples, count):
    if not samples:
        return "no navigation arrived"
    ordered = sorted(samples)
    p99 = ordered[max(0, math.ceil(0.99 * len(ordered)) - 1)]
    missed = count - len(samples)
    return (f"median {statistics.median(ordered) * 1000:6.1f} ms, 99th percentile {p99 * 1000:6.1f} ms "
            f"(least {ordered[0] * 1000:.1f}, most {ordered[-1] * 1000:.1f}) over {len(samples)}" + (f" ({missed} did not arrive within {TIMEOUT:.0f} s)" if missed else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    build = os.path.normpath(os.path.join(HERE, "..", "build", "plain"))
    parser.add_argument("--velto", help="the velto executable; without it only the reference runs")
    parser.add_argument("--fixture", default=os.path.join(build, "tests", "fixtures", "x11", "x11_window"))
    parser.add_argument("--windows", type=int, default=10)
    parser.add_argument("--navigations", type=int, default=200)
    parser.add_argument("--pause", type=float, nargs=2, default=(150, 300), metavar=("MIN", "MAX"),
                        help="pause after each arrival, drawn at random between MIN and MAX ms (default 150 300)")
    parser.add_argument("--seed", type=int, help="seed of the pauses' generator (default: a random one)")
    options = parser.parse_args()
    low, high = sorted(options.pause)
    if low < 0:
        parser.error("--pause takes times of 0 ms or more")
    seed = options.seed if options.seed is not None else random.SystemRandom().randrange(2 ** 32)
    pauses = random.Random(seed)

    def pause():
        time.sleep(pauses.uniform(low, high) / 1000)

    with PrivateDesktop() as desktop:
        windows = []
        for i in range(options.windows):
            column, line = i % 5, i // 5
            fixture = desktop.start([options.fixture, "--name", f"Window {i + 1}", "--class", f"window{i + 1},Window",
                                     "--geometry", f"{40 + column * 240},{60 + line * 320},220,260"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            reply = fixture.stdout.readline().split()
            if reply[:1] != ["window"]:
                raise SystemExit(f"{options.fixture} did not map a window")
            windows.append(int(reply[1], 16))
        watch = ActiveWindowWatch(desktop)

        reference = []
        for n in range(options.navigations):
            target = windows[n % len(windows)]
            if desktop.active_window() == target:
                target = windows[(n + 1) % len(windows)]
            elapsed = activate_and_time(desktop, watch, target)
            if elapsed is not None:
                reference.append(elapsed)
            pause()
        print(f"pauses of {low:.0f} to {high:.0f} ms after each arrival, seed {seed}")
        print(f"reference (activation request to _NET_ACTIVE_WINDOW, {options.windows} windows): "
              f"{summary(reference, options.navigations)}")

        if not options.velto:
            return
        velto = desktop.start([options.velto])
        if not desktop.wait_for_window(velto):
            print(f"velto: GTK mode did not come up (exit status {velto.poll()}); only the reference was measured")
            return
        for window in windows:  # one visit of each, oldest first
            activate_and_time(desktop, watch, window)
            pause()

        samples, wrong, pressed = [], 0, 0
        at, step = len(windows) - 1, -1  # the newest visit; back first
        while pressed < options.navigations:
            if not 0 <= at + step < len(windows):
                step = -step
            current = desktop.active_window()
            watch.drain()
            start = press(desktop, "bracketleft" if step < 0 else "bracketright")
            arrived = watch.wait_change(current, start + TIMEOUT)
            pressed += 1
            if arrived is not None:
                samples.append(time.perf_counter() - start)
                at += step
                if arrived != windows[at]:
                    wrong += 1
                    at = windows.index(arrived) if arrived in windows else at
            pause()
        print(f"velto (Alt+[ / Alt+] through XTest to _NET_ACTIVE_WINDOW): {summary(samples, options.navigations)}"
              + (f"; {wrong} reached another window than the previous or next visit" if wrong else ""))


if __name__ == "__main__":
    main()
