#!/usr/bin/env bash
# Peak memory: runs the program under Xvfb through the tour to the main screen
# (settings that turn the animations off), opens the diary, the calendar and
# the clock and leaves each with Esc, and prints the peak resident set
# (VmHWM: all its memory in use, shared libraries included) and the peak
# virtual size. Builds nothing.
#
#   bench/memory.sh path/to/orb
#
# Goal: at most 40 MB resident.
set -u

[ $# -eq 1 ] || { echo "usage: $0 path/to/orb" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
session_begin "$1"
session_write_ini
session_launch
session_to_main_screen
session_keys Return Escape Right Return Escape Right Return Escape
sleep 1
session_alive
awk -v goal=40 '
  /^VmHWM:/ { hwm = $2 } /^VmPeak:/ { peak = $2 }
  END {
    printf "peak resident %.1f MB, peak virtual %.1f MB\n", hwm / 1024, peak / 1024
    print "verdict: " (hwm / 1024 <= goal ? "within" : "ABOVE") " the goal (" goal " MB)"
  }' "/proc/$orb_pid/status"
session_end
