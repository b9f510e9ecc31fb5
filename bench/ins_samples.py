#!/usr/bin/env python3
"""The unit's samples that reached the navigator, from its sample counter.

Reads a gpsins-nav run's folder: the valid packets of ins_log.txt logged in
its cycles (from the size nav_cycles.txt's init line gives), their sample
counter (word 7, 16 bits, unwrapped) and prints the samples the unit made
from the first to the last counter seen, how many of them arrived (each
once, however often it was polled), and the packets logged a second.

    ins_samples.py RUN_DIR
"""
import os
import sys


def cycles_start(run):
    with open(os.path.join(run, "nav_cycles.txt")) as log:
        for line in log:
            if line.startswith("init "):
                # "init", the clock (7 fields) and the start (10), then the
                # size of ins_log.txt (with, in newer runs, the logs' tallies).
                return int(line.split()[18])
    sys.exit("no init line in nav_cycles.txt: the filter never started")


def counters(run, start):
    with open(os.path.join(run, "ins_log.txt"), "rb") as log:
        log.seek(start)
        for line in log:
            try:
                packet = bytes.fromhex(line.decode().replace(" ", ""))
            except ValueError:
                continue
            if len(packet) != 24 or not any(packet[2:]):
                continue
            if int.from_bytes(packet[22:24], "big") != sum(packet[2:22]):
                continue
            yield int.from_bytes(packet[14:16], "big")


def arrival_seconds(run, first_line):
    name = "ins_arrival.txt"
    if not os.path.exists(os.path.join(run, name)):
        name = "time.txt"  # a navigator that polled in mode 'P'
    with open(os.path.join(run, name)) as log:
        times = [line.split() for line in log][first_line:]
    if len(times) < 2:
        return 0.0, len(times)
    ms = [((int(h) * 60 + int(m)) * 60 + int(s)) * 1000 + int(x) for h, m, s, x in times]
    return (ms[-1] - ms[0]) / 1000.0, len(times)


def main():
    run = sys.argv[1]
    start = cycles_start(run)
    seen, last, unwrapped = set(), None, 0
    for counter in counters(run, start):
        if last is not None:
            unwrapped += (counter - last) % 65536
        last = counter
        seen.add(unwrapped)
    if not seen:
        sys.exit("no valid packet in the cycles")
    made = max(seen) - min(seen) + 1
    with open(os.path.join(run, "ins_log.txt"), "rb") as log:
        first_line = log.read(start).count(b"\n")
    span, lines = arrival_seconds(run, first_line)
    rate = (lines - 1) / span if span > 0 else 0.0
    print("%d %d %.2f %.1f" % (made, len(seen), 100.0 * len(seen) / made, rate))


if __name__ == "__main__":
    main()
