#!/usr/bin/env python3
"""Where a poll's time goes on the inertial link, from a system-call trace.

Reads `perf script -F tid,time,event,trace` of raw_syscalls:sys_enter and
sys_exit for gpsins and gpsins-sim (bench/ins_link.sh --phases makes it) and
splits each poll's period into: the request reaching the simulator (gpsins
starts the request's write until the simulator's poll() returns with it), the
simulator's 28 byte times (4 in, 24 out) and how late its last slice went,
the last slice reaching gpsins (the simulator's write until gpsins's poll()
returns), and gpsins's own gap from then to its next request.

    ins_link_phases.py TRACE GPSINS_PID SIM_PID
"""
import re
import sys

READ, WRITE, POLL = 0, 1, 7
PACKET = 24
LINE = re.compile(r"\s*(\d+)\s+([\d.]+):\s+raw_syscalls:(sys_enter|sys_exit):\s+NR (\d+) (.*)")


def events(path):
    with open(path) as trace:
        for line in trace:
            m = LINE.match(line)
            if m:
                tid, t, kind, nr, rest = m.groups()
                yield int(tid), float(t) * 1e6, kind == "sys_enter", int(nr), rest


def args(rest):
    return [int(a, 16) for a in rest.strip("() ").split(",")]


def result(rest):
    return int(rest.split("=")[1])


def main():
    path, gpsins, sim = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    requests, seen, last_slices, taken = [], [], [], []
    g_got = 0  # bytes of the packet gpsins has read
    g_poll_exit = None
    g_entered = {}
    s_poll_exit = None
    s_sent = 0  # bytes of the reply the simulator has written
    s_waiting = True  # the simulator waits for a request
    port = None
    for tid, t, enter, nr, rest in events(path):
        if tid == gpsins:
            if enter:
                g_entered[nr] = (t, rest)
                if nr == WRITE and port is not None and args(rest)[0] == port and g_got == 0:
                    if not requests or (taken and taken[-1] > requests[-1]):
                        requests.append(t)
                continue
            if nr == POLL:
                g_poll_exit = t
            elif nr == READ and result(rest) > 0:
                port = args(g_entered[READ][1])[0]
                g_got += result(rest)
                if g_got >= PACKET:
                    taken.append(g_poll_exit)
                    g_got = 0
        elif tid != sim and tid > 0:
            # The simulator's instrument thread: any thread of its process
            # that reads the line.
            if enter:
                if nr == WRITE and args(rest)[2] in (14, 10) and not s_waiting:
                    s_sent += args(rest)[2]
                    if s_sent >= PACKET:
                        last_slices.append(t)
                        s_sent = 0
                        s_waiting = True
                continue
            if nr == POLL:
                s_poll_exit = t
            elif nr == READ and result(rest) > 0 and s_waiting:
                seen.append(s_poll_exit if s_poll_exit else t)
                s_waiting = False
                s_poll_exit = None
            elif nr == READ:
                s_poll_exit = None

    rows = []
    for a, next_a in zip(requests, requests[1:]):
        b = next((x for x in seen if a < x < next_a), None)
        c = next((x for x in last_slices if b and b < x < next_a), None)
        d = next((x for x in taken if c and c < x <= next_a), None)
        if None not in (b, c, d):
            rows.append((b - a, c - b, d - c, next_a - d, next_a - a))
    if not rows:
        sys.exit("no whole polls in the trace")
    names = ["request reaches the simulator", "simulator: 28 byte times",
             "last slice reaches gpsins", "gpsins: last byte to request", "period"]
    print("polls %d; microseconds (28 byte times at 38400 baud: 7291.7)" % len(rows))
    print("%-31s %8s %8s %8s %8s" % ("", "median", "mean", "p90", "p99"))
    for k, name in enumerate(names):
        xs = sorted(r[k] for r in rows)
        n = len(xs)
        print("%-31s %8.1f %8.1f %8.1f %8.1f" %
              (name, xs[n // 2], sum(xs) / n, xs[int(n * 0.9)], xs[int(n * 0.99)]))
    mean = sum(r[4] for r in rows) / len(rows)
    print("rate at the mean period: %.2f %% of the line limit (under tracing)" % (100 * 7291.67 / mean))


if __name__ == "__main__":
    main()
