#!/usr/bin/env bash
# The CPU an idle ORB costs: runs the program under Xvfb, lets it sit in its
# first waiting window, and prints its CPU use over a span as a percentage of
# one core (all its threads), with each busy thread and the wake-ups a second.
# Builds nothing.
#
#   bench/idle_cpu.sh path/to/orb [seconds, default 10]
#
# Target: under 1% of a core, goal 0.5%. Audio uses SDL's dummy driver unless
# SDL_AUDIODRIVER says otherwise. The program's folder is a fresh temporary
# one, so it starts as on a first run.
set -u

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/orb [seconds]" >&2; exit 2; }
orb=$(realpath -e "$1" 2>/dev/null) || { echo "no program at '$1'" >&2; exit 2; }
span=${2:-10}
readonly settle_s=2  # let the first window draw and the start-up work end

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=""
orb_pid=""
cleanup() {
  [ -n "$orb_pid" ] && kill -KILL "$orb_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

mkdir "$work/run"
(cd "$work/run" && exec "$orb") </dev/null >"$work/orb.log" 2>&1 &
orb_pid=$!
if [ -z "$(timeout 15 xdotool search --sync --name '^ORB$' 2>/dev/null | head -n1)" ]; then
  echo "no window titled 'ORB' appeared" >&2
  cat "$work/orb.log" >&2
  exit 1
fi
sleep "$settle_s"
kill -0 "$orb_pid" 2>/dev/null || { echo "the program ended before the measurement" >&2; exit 1; }

# Per thread: "tid name ns-on-cpu context-switches", from schedstat and status.
threads() {
  local task
  for task in /proc/"$orb_pid"/task/*; do
    local ns switches name
    ns=$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null) || continue
    switches=$(awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n}' "$task/status" 2>/dev/null)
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
    -v span="$span" '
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
    verdict = pct < 0.5 ? "within the goal (0.5%)" : pct < 1 ? "within the target (1%), above the goal (0.5%)" : "ABOVE the target (1%)"
    print "verdict: " verdict
  }' "$work/before" "$work/after"

# SDL turns SIGTERM into a quit event: the program ends as if its window closed.
kill -TERM "$orb_pid"
for _ in $(seq 50); do
  kill -0 "$orb_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$orb_pid" 2>/dev/null; then
  echo "note: the program did not end on SIGTERM within 5 s" >&2
else
  wait "$orb_pid"
  echo "closed: exit status $?"
  orb_pid=""
fi
