#!/usr/bin/env bash
# The inertial-unit link on the simulated unit at 38400 baud, console to a
# file: packets a second against the line's limit, processor time per 1000
# packets, instructions per packet (callgrind) and heap allocations per packet
# (memcheck). Per-packet figures are the difference of a short and a long run,
# so start-up does not count.
#
#   bench/ins_link.sh [--rate | --phases | --nav] [--adapter MS] [BUILD_DIR]
#                                                           (default: build)
#
# --rate measures the packets a second and the processor time only (30 s),
# without the valgrind runs, for quick comparisons.
# --phases traces both programs' system calls for 3 s (perf, as root or with
# perf_event_paranoid at most 1) and splits a poll's period into its parts:
# the request's way to the simulator, the line's 28 byte times, the last
# slice's way to gpsins, and gpsins's own gap (bench/ins_link_phases.py).
# Tracing slows each system call by about a microsecond.
# --nav runs gpsins-nav instead (its polling and its cycles) against the
# simulator's bolted-in unit sampling at 100 Hz and its GPS receiver for 30 s,
# and prints the unit's samples in its cycles that reached it, counted from
# the unit's sample counter (bench/ins_samples.py), and its packets a second.
# --adapter MS puts a simulated USB serial adapter with an MS ms latency
# timer between the unit and gpsins (gpsins-sim --ins-adapter-latency).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rate_only=false
phases=false
nav=false
if [ "${1:-}" = --rate ]; then
  rate_only=true
  shift
elif [ "${1:-}" = --phases ]; then
  phases=true
  shift
elif [ "${1:-}" = --nav ]; then
  nav=true
  shift
fi
sim_args=()
if [ "${1:-}" = --adapter ]; then
  sim_args=(--ins-adapter-latency "$2")
  shift 2
fi
build=$(cd "${1:-$root/build}" && pwd)
for p in gpsins gpsins-sim gpsins-nav; do
  [ -x "$build/$p" ] || { echo "no $build/$p: build it first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/gpsins-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# start NAME [WRAPPER...]: a fresh simulator and gpsins (under WRAPPER) in
# $work/NAME, which becomes the current folder; their pids in $sim and $pid.
start() {
  local dir=$work/$1
  shift
  mkdir -p "$dir"
  cd "$dir"
  "$build/gpsins-sim" --instruments ins --ins-axes earth --env sim.env "${sim_args[@]}" \
    >/dev/null 2>sim.err &
  sim=$!
  for _ in $(seq 100); do [ -f sim.env ] && break; sleep 0.05; done
  # shellcheck disable=SC1091
  . ./sim.env
  "$@" "$build/gpsins" >console.txt 2>err.txt </dev/null &
  pid=$!
}

# stop: ends what start began.
stop() {
  kill -TERM "$pid"
  wait "$pid" || true
  kill -TERM "$sim"
  wait "$sim" || true
}

# run NAME SECONDS [WRAPPER...]: gpsins (under WRAPPER) against a fresh
# simulator for SECONDS; leaves $work/NAME with the logs, and prints the
# packets logged, the seconds from the first to the last packet and the
# processor seconds gpsins and the simulator used.
run() {
  local name=$1 seconds=$2
  shift 2
  start "$name" "$@"
  sleep "$seconds"
  # gpsins itself (under a wrapper, the wrapper's process is the program).
  local ticks sim_ticks
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sim_ticks=$(awk '{print $14 + $15}' "/proc/$sim/stat")
  stop
  local packets first last
  packets=$(wc -l <ins_log.txt)
  first=$(head -n 1 time.txt | awk '{print $1*3600 + $2*60 + $3 + $4/1000}')
  last=$(tail -n 1 time.txt | awk '{print $1*3600 + $2*60 + $3 + $4/1000}')
  awk -v p="$packets" -v a="$first" -v b="$last" -v t="$ticks" -v st="$sim_ticks" \
    -v hz="$(getconf CLK_TCK)" 'BEGIN { print p, b - a, t / hz, st / hz }'
  cd "$work"
}

# trace_phases: gpsins against a fresh simulator, its second to fourth seconds
# traced; prints the phases of its polls.
trace_phases() {
  start phases
  sleep 1
  perf record -q -e raw_syscalls:sys_enter,raw_syscalls:sys_exit -p "$pid,$sim" -o perf.data \
    -- sleep 3 >/dev/null 2>&1 || echo "perf record failed" >&2
  stop
  perf script -i perf.data -F tid,time,event,trace 2>/dev/null >trace.txt
  python3 "$root/bench/ins_link_phases.py" trace.txt "$pid" "$sim"
  cd "$work"
}
if $phases; then
  trace_phases
  exit 0
fi

# nav_samples: gpsins-nav in its cycles for 30 s; the samples that reached it.
nav_samples() {
  local dir=$work/nav
  mkdir -p "$dir"
  cd "$dir"
  "$build/gpsins-sim" --instruments ins,gps --env sim.env "${sim_args[@]}" >/dev/null 2>sim.err &
  sim=$!
  for _ in $(seq 100); do [ -f sim.env ] && break; sleep 0.05; done
  # shellcheck disable=SC1091
  . ./sim.env
  "$build/gpsins-nav" --quiet --duration 35 --dir "$dir" </dev/null >nav.out 2>nav.err || true
  kill -TERM "$sim"
  wait "$sim" || true
  read -r made arrived share rate < <(python3 "$root/bench/ins_samples.py" "$dir")
  printf "samples reaching the navigator  %s of %s (%s %%), %s packets/s\n" \
    "$arrived" "$made" "$share" "$rate"
  cd "$work"
}
if $nav; then
  nav_samples
  exit 0
fi

# A poll is 4 bytes out and 24 back, 10 bits a byte: 3840 / 28 polls a second.
read -r packets span cpu sim_cpu < <(run plain 30)
awk -v p="$packets" -v s="$span" -v c="$cpu" -v sc="$sim_cpu" 'BEGIN {
  limit = 3840 / 28; rate = (p - 1) / s
  printf "packets/s           %.1f of %.1f (%.1f %%)\n", rate, limit, 100 * rate / limit
  printf "CPU s/1000 packets  %.4f (%.2f %% of one core)\n", 1000 * c / p, 100 * c / s
  printf "simulator CPU       %.2f %% of one core\n", 100 * sc / s
}'
$rate_only && exit 0

# Instructions: callgrind's total of a 10 s and a 20 s run.
instructions() {
  grep -h '^summary:' "$work/$1"/callgrind.out.* | awk '{print $2}'
}
read -r p1 _ _ < <(run cg1 10 valgrind --tool=callgrind --callgrind-out-file=callgrind.out.%p)
read -r p2 _ _ < <(run cg2 20 valgrind --tool=callgrind --callgrind-out-file=callgrind.out.%p)
i1=$(instructions cg1)
i2=$(instructions cg2)
awk -v i1="$i1" -v i2="$i2" -v p1="$p1" -v p2="$p2" \
  'BEGIN { printf "instructions/packet %.0f (callgrind, %d and %d packets)\n", (i2 - i1) / (p2 - p1), p1, p2 }'

# Heap: memcheck's totals of a 10 s and a 20 s run.
allocs() {
  grep -h 'total heap usage' "$work/$1/err.txt" | sed 's/.*usage: \([0-9,]*\) allocs, \([0-9,]*\) frees.*/\1 \2/' |
    tr -d ,
}
read -r m1 _ _ < <(run mc1 10 valgrind --tool=memcheck --leak-check=no)
read -r m2 _ _ < <(run mc2 20 valgrind --tool=memcheck --leak-check=no)
read -r a1 f1 < <(allocs mc1)
read -r a2 f2 < <(allocs mc2)
awk -v a1="$a1" -v a2="$a2" -v f1="$f1" -v f2="$f2" -v p1="$m1" -v p2="$m2" 'BEGIN {
  printf "allocations/packet  %.2f, held at the end %d and %d (memcheck, %d and %d packets)\n",
    (a2 - a1) / (p2 - p1), a1 - f1, a2 - f2, p1, p2
}'
