#!/usr/bin/env bash
# What a user sees, and how soon: under Xvfb, from each press to the frame
# that shows the pressed button, and from each arrow key to the frame that
# shows the moved highlight, on the tour, a button dialog (the exit question)
# and the main screen with its clock running. Each input comes after a rest,
# so that the program's polls have settled into their waits. The SDL
# back-end's ORB_LATENCY_LOG gives the times of the inputs (as SDL stamped
# them) and of the frames drawn with the rows they changed; a frame counts as
# the answer when it changes the rows of the buttons. Builds nothing.
#
#   bench/latency.sh [--main-screen] path/to/orb [tries, default 20]
#
# With --main-screen only the main screen's phases run (the tour is passed
# with keys), for a quicker look.
#
# Goal: at most 16 ms for every try of every phase.
set -u

main_only=0
if [ "${1:-}" = --main-screen ]; then
  main_only=1
  shift
fi
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 [--main-screen] path/to/orb [tries]" >&2; exit 2; }
tries=${2:-20}
readonly goal_ms=16 rest_s=0.6
readonly tour_x=172 tour_y=320 tour_rows="305 335"    # Next on page 1, Back on page 2
readonly clock_x=478 clock_y=419 main_rows="405 435"  # CLOCK and the main screen's row
readonly exit_rows="295 325"                          # the exit question's YES and NO

here=$(dirname "${BASH_SOURCE[0]}")
source "$here/session.sh"
session_begin "$1"
log="$work/latency.log"
phases="$work/phases"
: >"$phases"
session_write_ini
session_launch ORB_LATENCY_LOG="$log"
sleep 1

now_us() { echo $(($(date +%s%N) / 1000)); }

# phase NAME KIND "FIRST LAST" COMMAND...: runs the command `tries` times,
# each after a rest, and notes the phase's wall-clock span.
phase() {
  local name=$1 kind=$2 rows=$3
  shift 3
  local start k
  start=$(now_us)
  for ((k = 0; k < tries; k++)); do
    sleep "$rest_s"
    "$@" "$k"
  done
  echo "$kind $rows $start $(now_us) $name" >>"$phases"
  session_alive
}

quick_click() {
  local point
  point=$(session_window_point "$1" "$2")
  # shellcheck disable=SC2086
  xdotool mousemove --window "$orb_window" $point
  sleep "$rest_s"
  xdotool click 1
}
tour_click() { quick_click "$tour_x" "$tour_y"; }
# Left and Right in turn, so that the highlight always moves.
arrow() { xdotool key --window "$orb_window" "$([ $(($1 % 2)) = 0 ] && echo Left || echo Right)"; }
right_left() { xdotool key --window "$orb_window" "$([ $(($1 % 2)) = 0 ] && echo Right || echo Left)"; }
clock_click() {
  quick_click "$clock_x" "$clock_y"
  sleep 0.4
  xdotool key --window "$orb_window" space  # leaves the clock screen
}

if [ "$main_only" = 1 ]; then
  session_to_main_screen
else
  phase "tour: press on Next or Back" press "$tour_rows" tour_click  # ends on page 1
  session_keys Return                                                # page 2, Back lit
  phase "tour: arrow key" key "$tour_rows" right_left                # Back lit again
  session_keys Right Return space space                              # Next: the main screen
  sleep 1
fi
phase "main screen with its clock: arrow key" key "$main_rows" right_left
phase "main screen with its clock: press on CLOCK" press "$main_rows" clock_click
if [ "$main_only" = 0 ]; then
  session_keys Escape  # the exit question
  phase "button dialog: arrow key" key "$exit_rows" arrow
  session_keys Escape
fi
session_end >/dev/null

python3 "$here/latency_report.py" "$log" "$phases" "$goal_ms"
