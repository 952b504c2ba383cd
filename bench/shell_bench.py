#!/usr/bin/python3
"""Throughput and reply latency of `velto --shell`, with `jq -c .` on the same stream.

Usage: bench/shell_bench.py PATH/TO/velto [--commands N] [--latency N] [--runs N]

The stream: focus changes among 150 windows, back, forward, select of a listed row and
ticks, in a fixed pseudo-random mix. Throughput pipes the whole stream at once and waits
for the end of the output; latency sends one command at a time and waits for its reply
(ticks get no reply and are left out of the latency run).

Each measurement runs velto and jq in turn, --runs times, and each pair gives a ratio:
the line rate of velto over jq's (higher is better), the median and the 99th-percentile
reply latency of velto over jq's (lower is better). On a shared machine the absolute
figures drift with the load; a pair is measured within seconds, so its ratio drifts less.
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


def stream(count, seed=7):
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
        lines.append(json.dumps(command, separators=(",", ":")))
    return ("\n".join(lines) + "\n").encode()


def throughput(argv, data, env):
    start = time.perf_counter()
    result = subprocess.run(argv, input=data, stdout=subprocess.PIPE, env=env, check=True)
    elapsed = time.perf_counter() - start
    return elapsed, result.stdout.count(b"\n")


def latency(argv, lines, env):
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
    # Unbuffered for writing, buffered for reading: a raw readline would read byte by byte.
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velto")
    parser.add_argument("--commands", type=int, default=200000)
    parser.add_argument("--latency", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    state = tempfile.mkdtemp(prefix="velto-bench-")
    env = dict(os.environ, XDG_STATE_HOME=state)
    try:
        data = stream(options.commands)
        replying = [line for line in stream(options.latency, seed=11).splitlines() if b'"tick"' not in line]
        velto = [options.velto, "--shell"]
        jq = ["jq", "-c", "--unbuffered", "."]

        print(f"stream: {options.commands} commands, {len(data) / 1e6:.1f} MB; {options.runs} runs of each")
        rates, medians, tails = [], [], []
        for run in range(options.runs):
            pair = {}
            for name, argv in (("velto --shell", velto), ("jq -c .", jq)):
                elapsed, replies = throughput(argv, data, env)
                pair[name] = options.commands / elapsed
                print(f"  {name:14} throughput: {pair[name]:10.0f} commands/s "
                      f"({replies} lines out, {elapsed:.2f} s)")
            rates.append(pair["velto --shell"] / pair["jq -c ."])
        for run in range(options.runs):
            pair = {}
            for name, argv in (("velto --shell", velto), ("jq -c .", jq)):
                pair[name] = latency(argv, replying, env)
                median, p99 = pair[name]
                print(f"  {name:14} reply latency over {len(replying)} commands: median {median * 1e6:.0f} us, "
                      f"99th percentile {p99 * 1e6:.0f} us")
            medians.append(pair["velto --shell"][0] / pair["jq -c ."][0])
            tails.append(pair["velto --shell"][1] / pair["jq -c ."][1])

        def spread(values):
            return f"min {min(values):.2f}  median {statistics.median(values):.2f}  max {max(values):.2f}"

        print("ratios, velto over jq, per pair of runs:")
        print(f"  line rate (goal >= 1.5):              {spread(rates)}")
        print(f"  median reply latency (goal <= 1):     {spread(medians)}")
        print(f"  99th-percentile latency (goal <= 1):  {spread(tails)}")
    finally:
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
