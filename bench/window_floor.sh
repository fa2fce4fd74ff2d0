#!/usr/bin/env bash
# The window against its floor, a bare SDL window (build/bench/bare_sdl_window):
# start to first frame and peak memory of each, by bench/first_frame.sh and
# bench/memory.sh, the two programs taking turns. Builds nothing.
#
#   bench/window_floor.sh path/to/orb [rounds, default 3]
#
# Goals: start within 1.15 times the bare window's, peak resident within 1.2.
set -u

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/orb [rounds]" >&2; exit 2; }
here=$(dirname "${BASH_SOURCE[0]}")
orb=$1
bare=$(dirname "$orb")/bench/bare_sdl_window
[ -x "$bare" ] || { echo "no $bare: build with -DORB_BENCH=ON" >&2; exit 2; }
rounds=${2:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for _ in $(seq "$rounds"); do
  for program in orb bare; do
    path=$orb
    [ "$program" = bare ] && path=$bare
    "$here/first_frame.sh" "$path" 5 | sed -n 's/.*mean \([0-9.]*\) ms.*/\1/p' >>"$out/$program.start"
    "$here/memory.sh" "$path" | sed -n 's/^peak resident \([0-9.]*\) MB.*/\1/p' >>"$out/$program.memory"
  done
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
awk -v orb_start="$(median "$out/orb.start")" -v bare_start="$(median "$out/bare.start")" \
    -v orb_memory="$(median "$out/orb.memory")" -v bare_memory="$(median "$out/bare.memory")" 'BEGIN {
  printf "start to first frame (median of %s rounds of 5): orb %.1f ms, bare SDL window %.1f ms: %.2fx (goal 1.15)\n", '"$rounds"', orb_start, bare_start, orb_start / bare_start
  printf "peak resident: orb %.1f MB, bare SDL window %.1f MB: %.2fx (goal 1.2)\n", orb_memory, bare_memory, orb_memory / bare_memory
}'
