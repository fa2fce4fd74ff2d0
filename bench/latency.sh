#!/usr/bin/env bash
# From a mouse press to the frame that shows the pressed button: clicks the
# tour's first two pages' buttons (Next, Back) in turn under Xvfb and reads
# what the SDL back-end writes to ORB_LATENCY_LOG: per press, the time from
# the press's SDL event to the end of the first frame after it that changed.
# Also gives the time from just before xdotool sends the press to that frame,
# which includes xdotool's start and the X server. Builds nothing.
#
#   bench/latency.sh [--main-screen] path/to/orb [presses, default 10]
#
# With --main-screen it clicks CLOCK on the main screen, whose desktop clock
# runs, and leaves the clock window with a key each time.
#
# Goal: at most 16 ms.
set -u

main_screen=0
if [ "${1:-}" = --main-screen ]; then
  main_screen=1
  shift
fi
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 [--main-screen] path/to/orb [presses]" >&2; exit 2; }
presses=${2:-10}
if [ "$main_screen" = 1 ]; then
  readonly button_x=478 button_y=419  # CLOCK
else
  readonly button_x=172 button_y=320  # on Next of the first page and Back of the second
fi

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
session_begin "$1"
log="$work/latency.log"
[ "$main_screen" = 1 ] && session_write_ini
session_launch ORB_LATENCY_LOG="$log"
sleep 1
[ "$main_screen" = 1 ] && session_to_main_screen
: >"$work/sent"
for _ in $(seq "$presses"); do
  session_click "$button_x" "$button_y"
  echo "$pressed_us" >>"$work/sent"
  sleep 0.8
  [ "$main_screen" = 1 ] && session_keys space && sleep 0.5
  session_alive
done
session_end >/dev/null

awk -v goal=16 '
  NR == FNR { sent[++n] = $1; next }
  $1 == "press-to-frame-ms" {
    ++k
    event = $2; outside = ($4 - sent[k]) / 1000
    if (k == 1 || event > max_event) max_event = event
    if (k == 1 || outside > max_outside) max_outside = outside
    sum_event += event; sum_outside += outside
    each = each " " event
  }
  END {
    if (k == 0) { print "no press reached a frame"; exit 1 }
    printf "press to frame over %d presses: SDL event to frame mean %.1f ms, max %d ms\n", k, sum_event / k, max_event
    print "  each, in ms:" each
    printf "  from before xdotool sends it: mean %.1f ms, max %.1f ms\n", sum_outside / k, max_outside
    print "verdict: " (max_event <= goal ? "within" : "ABOVE") " the goal (" goal " ms)"
  }' "$work/sent" "$log"
