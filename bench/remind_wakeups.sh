#!/usr/bin/env bash
# Wake-ups per minute of `orb --remind` while it waits for an appointment a
# year away: the context switches of all its threads over a span, on a
# private session bus with a mock notification service (python3-dbusmock).
# Also its CPU time over the span. No sync is set up (an empty folder of
# settings), so that a sync of the user's own counts nothing. Builds nothing.
#
#   bench/remind_wakeups.sh path/to/orb [seconds, default 60]
#
# Goal: no wake-up at all while nothing is due (a timer to the next minute
# that matters, not a poll).
set -eu
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/orb [seconds]" >&2; exit 2; }
orb=$(realpath "$1")
span=${2:-60}

if [ -z "${ORB_BENCH_IN_SESSION:-}" ]; then
  ORB_BENCH_IN_SESSION=1 dbus-run-session -- "$0" "$@" 2>&1 | grep -v 'fd limit'
  exit "${PIPESTATUS[0]}"
fi

folder=$(mktemp -d)
trap 'kill $mock $reminder 2>/dev/null; rm -rf "$folder"' EXIT
/usr/bin/python3 -m dbusmock --session -t notification_daemon >/dev/null &
mock=$!
next_year=$(( $(date +%Y) + 1 ))
/usr/bin/python3 -c "
import struct, sys
sys.stdout.buffer.write(b'Far away'.ljust(40, b'\0') + struct.pack('<5h', 1, 6, $next_year, 9, 0))
" >"$folder/ORB.DAT"
# No sync set up: an empty folder of settings.
XDG_CONFIG_HOME="$folder/config" "$orb" --data "$folder" --remind &
reminder=$!
sleep 2  # start-up done

switches() {
  cat /proc/"$reminder"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'
}
ticks() { awk '{ print $14 + $15 }' /proc/"$reminder"/stat; }

s0=$(switches) t0=$(ticks)
sleep "$span"
s1=$(switches) t1=$(ticks)
awk -v s=$((s1 - s0)) -v t=$((t1 - t0)) -v span="$span" -v hz="$(getconf CLK_TCK)" 'BEGIN {
  printf "orb --remind waiting: %.1f wake-ups a minute, CPU %.3f%% of a core over %d s\n",
         s * 60 / span, 100 * t / hz / span, span }'
