#!/usr/bin/env bash
# From start to first frame: starts the program under Xvfb a number of times
# and takes the time from just before it is started to the end of the first
# frame it presented (the tour's first page), as the SDL back-end writes it to
# ORB_LATENCY_LOG. Builds nothing.
#
#   bench/first_frame.sh path/to/orb [runs, default 5]
#
# Goal: at most 100 ms.
set -u

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/orb [runs]" >&2; exit 2; }
runs=${2:-5}

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
session_begin "$1"
log="$work/latency.log"
: >"$work/starts"
for _ in $(seq "$runs"); do
  rm -f "$log"
  session_launch ORB_LATENCY_LOG="$log" ${FIRST_FRAME_ENV:-}
  for _ in $(seq 50); do
    grep -q '^first-frame-unix-us ' "$log" 2>/dev/null && break
    sleep 0.1
  done
  frame_us=$(awk '$1 == "first-frame-unix-us" {print $2; exit}' "$log" 2>/dev/null)
  [ -n "$frame_us" ] || { echo "no first frame within 5 s" >&2; exit 1; }
  echo $((frame_us - launched_us)) >>"$work/starts"
  session_end >/dev/null
done

awk -v goal=100 '
  { ms = $1 / 1000; sum += ms; if (NR == 1 || ms > max) max = ms; if (NR == 1 || ms < min) min = ms
    each = each sprintf(" %.1f", ms) }
  END {
    printf "start to first frame over %d runs: mean %.1f ms, min %.1f ms, max %.1f ms\n", NR, sum / NR, min, max
    print "  each, in ms:" each
    print "verdict: " (max <= goal ? "within" : "ABOVE") " the goal (" goal " ms)"
  }' "$work/starts"
