#!/usr/bin/env bash
# The CPU an idle ORB costs: runs the program under Xvfb, lets it sit in its
# first waiting window (or, with --main-screen, on the main screen with its
# clock, reached with settings that turn the animations off), and prints its
# CPU use over a span as a percentage of one core (all its threads), with each
# busy thread, and its wake-ups a second (voluntary context switches of all
# its threads: each is a wait that ended). Builds nothing.
#
#   bench/idle_cpu.sh [--main-screen] path/to/orb [seconds, default 30]
#
# Goals: a waiting window at most 0.5% of a core and 1 wake-up a second, the
# main screen with its clock at most 1% and about 2 wake-ups a second.
# Audio uses SDL's dummy driver unless SDL_AUDIODRIVER says otherwise. The
# program's folder is a fresh temporary one, so it starts as on a first run.
set -u

main_screen=0
goal=0.5
wakeup_goal=1
if [ "${1:-}" = --main-screen ]; then
  main_screen=1
  goal=1
  wakeup_goal=2
  shift
fi
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 [--main-screen] path/to/orb [seconds]" >&2; exit 2; }
span=${2:-30}
readonly settle_s=2  # let the window draw and the start-up work end

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
session_begin "$1"
if [ "$main_screen" = 1 ]; then
  session_write_ini
  session_launch
  session_to_main_screen
else
  session_launch
fi
sleep "$settle_s"
session_alive

# Per thread: "tid name ns-on-cpu voluntary-switches", from schedstat and status.
threads() {
  local task
  for task in /proc/"$orb_pid"/task/*; do
    local ns switches name
    ns=$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null) || continue
    switches=$(awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}' "$task/status" 2>/dev/null)
    name=$(tr ' ' '_' <"$task/comm" 2>/dev/null)
    echo "${task##*/} $name $ns ${switches:-0}"
  done
}
# utime + stime of the whole process (dead threads included), in clock ticks.
ticks() { awk '{print $14 + $15}' /proc/"$orb_pid"/stat; }

threads >"$work/before"
ticks_before=$(ticks)
start_ns=$(date +%s%N)
sleep "$span"
threads >"$work/after"
ticks_after=$(ticks)
end_ns=$(date +%s%N)

hz=$(getconf CLK_TCK)
awk -v wall_ns=$((end_ns - start_ns)) -v ticks=$((ticks_after - ticks_before)) -v hz="$hz" \
    -v span="$span" -v goal="$goal" -v wakeup_goal="$wakeup_goal" '
  NR == FNR { ns[$1] = $3; sw[$1] = $4; next }
  {
    d = $3 - ns[$1]; s = $4 - sw[$1]
    total += d; wakeups += s
    if (d > 0.0005 * wall_ns) printf "  thread %-16s %6.3f%%  %6.1f wake-ups/s\n", $2, 100 * d / wall_ns, s * 1e9 / wall_ns
  }
  END {
    printf "idle CPU over %s s: %.3f%% of one core (%.2f%% from clock ticks), %.1f wake-ups/s\n",
           span, 100 * total / wall_ns, 100 * ticks / hz / (wall_ns / 1e9), wakeups * 1e9 / wall_ns
    pct = 100 * total / wall_ns
    rate = wakeups * 1e9 / wall_ns
    print "verdict: CPU " (pct <= goal ? "within" : "ABOVE") " the goal (" goal "%), wake-ups " \
          (rate <= wakeup_goal + 0.05 ? "within" : "ABOVE") " the goal (" wakeup_goal " a second)"
  }' "$work/before" "$work/after"

session_end
