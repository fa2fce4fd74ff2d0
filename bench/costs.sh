#!/usr/bin/env bash
# Every cost figure in one run: idle CPU in a waiting window and on the main
# screen, start to first frame, press to frame, peak memory, and, when the
# benchmark programs stand next to the program (a build folder's bench/),
# the start and memory against a bare SDL window, the full-screen primitives
# beside their floors and the diary's reads and writes; where Radicale is
# installed, the sync of 10,000 events and an idle sync (about two minutes).
# With --speaker also the speaker's check (up to two minutes more). Builds
# nothing.
#
#   bench/costs.sh [--speaker] path/to/orb
set -u

speaker=0
if [ "${1:-}" = --speaker ]; then
  speaker=1
  shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--speaker] path/to/orb" >&2; exit 2; }
here=$(dirname "${BASH_SOURCE[0]}")
orb=$1

section() { printf '\n== %s\n' "$1"; }

section "waiting window (goal 0.5% of a core, 1 wake-up a second)"
"$here/idle_cpu.sh" "$orb" | grep -v '^closed'
section "main screen with its clock (goal 1% of a core, about 2 wake-ups a second)"
"$here/idle_cpu.sh" --main-screen "$orb" | grep -v '^closed'
section "start to first frame (goal 100 ms)"
"$here/first_frame.sh" "$orb" 5
section "input to the frame that shows its answer (goal 16 ms)"
"$here/latency.sh" "$orb" 20
section "peak memory (goal 40 MB)"
"$here/memory.sh" "$orb" | grep -v '^closed'
benches=$(dirname "$orb")/bench
if [ -x "$benches/bare_sdl_window" ]; then
  section "against a bare SDL window (goals 1.15 times its start, 1.2 times its memory)"
  "$here/window_floor.sh" "$orb"
fi
for bench in graphics_bench window_bench; do
  [ -x "$benches/$bench" ] || continue
  section "$bench (goal 0.3 ms a full-screen primitive)"
  "$benches/$bench" --benchmark_min_time=0.2 2>/dev/null | grep '^BM_'
done
for bench in diary_bench recordfile_bench; do
  [ -x "$benches/$bench" ] || continue
  section "$bench (see the README's table for the goals)"
  "$benches/$bench" 2>/dev/null | grep '^BM_'
done
if [ -x "$benches/frame_path_bench" ]; then
  section "frame path (goal 0.15 ms of the program's own work a full frame)"
  "$benches/frame_path_bench" --benchmark_min_time=0.2 2>/dev/null | grep '^BM_'
fi
if /usr/bin/python3 -c 'import radicale, caldav' 2>/dev/null; then
  section "sync of 10,000 events, then an idle sync (goal: one request, well under a second)"
  "$here/sync.sh" "$orb"
fi
if [ "$speaker" = 1 ]; then
  section "speaker"
  "$here/speaker.sh" "$orb"
fi
