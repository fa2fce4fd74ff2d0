#!/usr/bin/env bash
# Smoke test of the real binary in a real window, under a virtual X server.
#
#   tests/program/smoke_xvfb.sh path/to/orb
#
# 1. Without a display (DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER unset)
#    the program prints "Graphics Error : ...", exits with status 1 and
#    creates no file in its folder.
# 2. Under Xvfb its window titled "ORB" appears. Waiting in its first page
#    it wakes at most twice a second (voluntary context switches of all its
#    threads over 3 s). A quick click (`xdotool click 1`: press and release
#    with no delay, as a touchpad tap) on the page's Next button after the
#    pointer rested 1.5 s brings the next page within 250 ms (the SDL
#    back-end's ORB_LATENCY_LOG times inputs and the frames drawn, read by
#    bench/latency_report.py). Then the test keeps pressing Escape,
#    Escape, Return (one key every 0.3 s), which walks any screen sequence of
#    the program to its end (Esc on the main screen asks for the exit
#    confirmation, Return confirms it), until the program exits; the exit
#    status must be 0, within 30 s.
# 2b. On the main screen with its clock running, after rests of 1.5 s, an
#    arrow key moves the highlight and a quick click on the main window's
#    close box brings the exit question, each within 250 ms, and the clock's
#    text is drawn in each of five seconds.
# 2c. Under a US and a German keyboard layout (setxkbmap), 'José Müller'
#    typed by xdotool into the first-time wizard is stored in orb.ini as
#    code page 437 bytes.
# 3. An alarm that rings while the window is out of focus asks for the
#    user's attention: the window's urgency hint is set. The program runs
#    with a faked wall clock (libfaketime) a few seconds before the minute of
#    an appointment of that day, and with no sound device: one line says so.
# 4. The window's size and picture (window_fits_screen): on a 1920x1080 and a
#    3840x2160 screen the window starts at the largest whole multiple of
#    640x480 that fits (1280x960, 2560x1920), every logical pixel a sharp
#    square; F11 (no window manager runs) covers the screen and a second F11
#    brings the window back, the program's own pointer not drawn while the
#    system's is on the bars; resized to 1000x700 the picture fills 933x700, centred between
#    black bars, its flat colours exact; the window carries a 96x96 icon.
#    Started without --data, its files land in $XDG_DATA_HOME/orb and
#    none in its current folder.
# Each run has a fresh empty folder as its current directory; the X server
# and the program are stopped however the test ends.
set -u

readonly window_timeout_s=15
readonly keys_timeout_s=30
readonly key_interval_s=0.3
readonly key_cycle=(Escape Escape Return)
readonly idle_span_s=3
readonly idle_most_wakeups=$((2 * idle_span_s))
readonly next_x=190 next_y=333  # the first page's Next, in the 640x480 screen
readonly alarm_timeout_s=30
# How soon an input must show on the screen: generous for a loaded machine,
# far below a poll that sleeps through input for a second.
readonly answer_bound_ms=250
readonly rest_s=1.5
readonly page_title_rows="104 120"    # a tour page's title bar
readonly main_rows="405 435"          # the main screen's buttons
readonly exit_title_rows="139 160"    # the exit question's title bar
readonly clock_rows="180 200"         # the desktop clock's text
readonly close_x=632 close_y=8        # the main window's close box

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${log:-}" ] && [ -s "$log" ]; then
    echo "--- the program's output:" >&2
    cat "$log" >&2
    echo "---" >&2
  fi
  exit 1
}

# keys_until_exit WINDOW: the key cycle until the program ends, counted in
# $presses; the exit status must be 0.
keys_until_exit() {
  presses=0
  local deadline=$((SECONDS + keys_timeout_s))
  while kill -0 "$orb_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program was still running after ${keys_timeout_s} s of key presses ($presses keys)"
    # No window manager runs, so give the window the keyboard focus directly.
    xdotool windowfocus "$1" 2>/dev/null
    xdotool key "${key_cycle[presses % ${#key_cycle[@]}]}" 2>/dev/null
    presses=$((presses + 1))
    sleep "$key_interval_s"
  done
  wait "$orb_pid"
  local status=$?
  orb_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status after $presses keys, expected 0"
}

# answered_within KIND "FIRST LAST" WHAT COMMAND...: runs the command (which
# sends one input of KIND, press or key) and demands that a frame changing
# those rows of the screen is drawn within $answer_bound_ms of the input, as
# the SDL back-end's ORB_LATENCY_LOG tells.
answered_within() {
  local kind=$1 rows=$2 what=$3
  shift 3
  local start
  start=$(($(date +%s%N) / 1000))
  xdotool windowfocus "$window" 2>/dev/null
  "$@"
  sleep 1
  echo "$kind $rows $start $(($(date +%s%N) / 1000)) $what" >"$work/phase"
  local report
  report=$(python3 "$latency_report" "$latency_log" "$work/phase" "$answer_bound_ms") ||
    fail "$(head -n1 <<<"$report")"
  echo "ok: $(head -n1 <<<"$report")"
}

# clock_ticks_each_second SECONDS: the desktop clock's text is drawn anew
# about every second for that many seconds: its first drawing within 1.5 s,
# and no gap between two drawings of 1.5 s or more. (Counting the drawings in
# each whole second from the start would fail a clock whose ticks fall a few
# milliseconds either side of those seconds' edges.)
clock_ticks_each_second() {
  local start=$(($(date +%s%N) / 1000))
  sleep "$(($1 + 1))"
  awk -v from="$start" -v n="$1" -v top="${clock_rows% *}" -v bottom="${clock_rows#* }" '
    $1 == "frame" && $5 >= from && $5 <= from + n * 1000000 && $3 <= bottom && $4 >= top {
      gap = $5 - last; if (gap > widest) widest = gap; last = $5
    }
    BEGIN { last = from }
    END {
      gap = from + n * 1000000 - last; if (gap > widest) widest = gap
      if (widest >= 1500000) { printf "%.3f", widest / 1e6; exit 1 }
    }' "$latency_log" >"$work/missed" ||
    fail "the desktop clock was not drawn for $(cat "$work/missed") s within $1 s"
  echo "ok: the desktop clock was drawn about every second for $1 s"
}

[ $# -eq 1 ] || { echo "usage: $0 path/to/orb" >&2; exit 2; }
orb=$(realpath -e "$1" 2>/dev/null) || fail "no program at '$1'"
[ -x "$orb" ] || fail "'$orb' is not executable"
for tool in Xvfb xdotool xprop xwininfo import python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
latency_report="$(dirname "${BASH_SOURCE[0]}")/../../bench/latency_report.py"

xvfb_workspace
log=""

# --- 1. no display ------------------------------------------------------------
folder="$work/no-display"
mkdir "$folder"
log="$work/no-display.log"
(cd "$folder" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
   SDL_AUDIODRIVER=dummy timeout -k 5 20 "$orb" --data .) </dev/null >"$log" 2>&1
status=$?
[ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "without a display the program did not end within 20 s"
[ "$status" -eq 1 ] || fail "without a display the exit status was $status, expected 1"
# Terminal control sequences (a cleared text screen) may come first.
if ! sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g' "$log" | grep -q '^Graphics Error : '; then
  fail "without a display no line starting with 'Graphics Error : ' was printed"
fi
if [ -n "$(ls -A "$folder")" ]; then
  fail "without a display the program created files: $(ls -A "$folder" | tr '\n' ' ')"
fi
echo "ok: without a display: $(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$log" | grep -m1 '^Graphics Error : '), status 1, no file"

# --- 2. a real window -----------------------------------------------------------
xvfb_start 1280x1024x24 || fail "Xvfb did not start"

folder="$work/window"
mkdir "$folder"
log="$work/window.log"
# In a sanitizer build, leaks are not looked for in this run: SDL loads and
# unloads system libraries (D-Bus, Mesa, Xlib) whose own leaks can no longer be
# told from the program's once unloaded. The headless test suites check the
# program's own code for leaks; memory errors still end this run.
latency_log="$work/latency.log"
(cd "$folder" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
   SDL_AUDIODRIVER=dummy ORB_LATENCY_LOG="$latency_log" exec "$orb" --data .) </dev/null >"$log" 2>&1 &
orb_pid=$!

window=$(timeout "$window_timeout_s" xdotool search --sync --name '^ORB$' 2>/dev/null | head -n1)
if [ -z "$window" ]; then
  kill -0 "$orb_pid" 2>/dev/null || { wait "$orb_pid"; fail "the program ended (status $?) before its window appeared"; }
  fail "no window titled 'ORB' appeared within ${window_timeout_s} s"
fi
echo "ok: window 'ORB' appeared on display $DISPLAY"

# Voluntary context switches of all the program's threads.
wakeups() {
  cat /proc/"$orb_pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n + 0}'
}
sleep 1  # the first frame and the start-up work
before=$(wakeups)
sleep "$idle_span_s"
woken=$(($(wakeups) - before))
[ "$woken" -le "$idle_most_wakeups" ] ||
  fail "a waiting window woke $woken times in ${idle_span_s} s (at most $idle_most_wakeups)"
echo "ok: a waiting window woke $woken times in ${idle_span_s} s"

# The window's point that shows logical pixel (x, y): the screen is scaled by
# a whole factor and centred in the window.
window_point() {
  local width height scale
  read -r width height < <(xdotool getwindowgeometry --shell "$window" |
    awk -F= '/^WIDTH=/ {w = $2} /^HEIGHT=/ {h = $2} END {print w, h}')
  scale=$((width / 640 < height / 480 ? width / 640 : height / 480))
  [ "$scale" -ge 1 ] || scale=1
  echo "$(((width - 640 * scale) / 2 + $1 * scale)) $(((height - 480 * scale) / 2 + $2 * scale))"
}
# shellcheck disable=SC2046
xdotool mousemove --window "$window" $(window_point "$next_x" "$next_y")
sleep "$rest_s"
answered_within press "$page_title_rows" "a quick click on Next after a rest" xdotool click 1

keys_until_exit "$window"
echo "ok: the program ended with status 0 after $presses keys; files left: $(ls -A "$folder" | tr '\n' ' ')"

# --- 2b. the main screen with its clock answers at once -------------------------
folder="$work/main-screen"
mkdir "$folder"
log="$work/main-screen.log"
: >"$latency_log"
# Settings: no animations, the clock on, the name "smoke", theme 1.
printf 'smoke\0\0\0\0\0\0\0\0\0\0' | cat <(printf '\0\0\0\0\1\0') - <(printf '\1\0\x5D\x06') >"$folder/orb.ini"
(cd "$folder" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
   SDL_AUDIODRIVER=dummy ORB_LATENCY_LOG="$latency_log" exec "$orb" --data .) </dev/null >"$log" 2>&1 &
orb_pid=$!
window=$(timeout "$window_timeout_s" xdotool search --sync --name '^ORB$' 2>/dev/null | head -n1)
[ -n "$window" ] || fail "no window for the main screen's run"
sleep 1
for key in Return Return space space; do  # the tour's four pages
  xdotool windowfocus "$window" 2>/dev/null
  xdotool key "$key" 2>/dev/null
  sleep 0.5
done
sleep "$rest_s"
answered_within key "$main_rows" "an arrow key on the main screen with its clock" xdotool key Right
clock_ticks_each_second 5
# shellcheck disable=SC2046
xdotool mousemove --window "$window" $(window_point "$close_x" "$close_y")
sleep "$rest_s"
answered_within press "$exit_title_rows" "a quick click on the main window's close box after a rest" \
  xdotool click 1
keys_until_exit "$window"

# --- 2c. the user's own letters -------------------------------------------------
# Under a US and a German keyboard layout, 'José Müller' typed into the
# first-time wizard is stored in orb.ini as code page 437: é 0x82, ü 0x81.
for layout in us de; do
  folder="$work/letters-$layout"
  mkdir "$folder"
  log="$work/letters-$layout.log"
  setxkbmap "$layout" || fail "setxkbmap $layout failed"
  (cd "$folder" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
     SDL_AUDIODRIVER=dummy exec "$orb" --data .) </dev/null >"$log" 2>&1 &
  orb_pid=$!
  window=$(timeout "$window_timeout_s" xdotool search --sync --name '^ORB$' 2>/dev/null | head -n1)
  [ -n "$window" ] || fail "no window for the letters' run ($layout)"
  sleep 1
  for key in Return Return space space Return; do  # the tour's four pages, the wizard's first window
    xdotool windowfocus "$window" 2>/dev/null
    xdotool key "$key" 2>/dev/null
    sleep 0.5
  done
  xdotool windowfocus "$window" 2>/dev/null
  xdotool type --delay 50 'José Müller'
  xdotool key Return
  sleep 1
  stored=$(od -An -tx1 -j6 -N12 "$folder/orb.ini" 2>/dev/null | tr -s ' ' | sed 's/^ //')
  [ "$stored" = "4a 6f 73 82 20 4d 81 6c 6c 65 72 00" ] ||
    fail "with the $layout layout 'José Müller' was stored as '$stored'"
  echo "ok: with the $layout layout the wizard stored 'José Müller' as code page 437"
  keys_until_exit "$window"
done
setxkbmap us

# --- 3. an alarm out of focus --------------------------------------------------
faketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n1)
[ -n "$faketime" ] || fail "libfaketime is not installed (scripts/install-deps.sh installs it)"
folder="$work/alarm"
mkdir "$folder"
log="$work/alarm.log"
# Settings: no animations, the clock on, the name "smoke" (its check is 3 x
# the sum of its bytes, 0x065D), theme 1. The diary: one appointment on
# 5-1-2026 at 9:01 (no byte 0x0A, which the files store as 0x0D 0x0A).
printf 'smoke\0\0\0\0\0\0\0\0\0\0' | cat <(printf '\0\0\0\0\1\0') - <(printf '\1\0\x5D\x06') >"$folder/orb.ini"
{
  printf 'smoke alarm'
  head -c 29 /dev/zero
  printf '\x05\0\x01\0\xEA\x07\x09\0\x01\0'
} >"$folder/ORB.DAT"
# No sound device (ALSA asked for a card that is not there): one line says
# so, and the alarm still shows and asks for attention.
(cd "$folder" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0" \
   SDL_AUDIODRIVER=alsa AUDIODEV=hw:99 LD_PRELOAD="$faketime" FAKETIME="@2026-01-05 09:00:46" \
   FAKETIME_DONT_FAKE_MONOTONIC=1 exec "$orb" --data .) </dev/null >"$log" 2>&1 &
orb_pid=$!
window=$(timeout "$window_timeout_s" xdotool search --sync --name '^ORB$' 2>/dev/null | head -n1)
[ -n "$window" ] || fail "with a faked clock no window titled 'ORB' appeared"
send_keys() {
  local key
  for key in "$@"; do
    xdotool windowfocus "$window" 2>/dev/null
    xdotool key "$key" 2>/dev/null
    sleep 0.5
  done
}
sleep 1
send_keys Return Return space space space  # the tour's four pages, the notice of today's appointment
xdotool windowfocus "$(xwininfo -root | awk '/Window id:/ {print $4}')"
deadline=$((SECONDS + alarm_timeout_s))
until xprop -id "$window" WM_HINTS 2>/dev/null | grep -q 'urgency hint bit is set'; do
  kill -0 "$orb_pid" 2>/dev/null || fail "the program ended before its alarm rang"
  [ "$SECONDS" -lt "$deadline" ] || fail "the alarm at 9:01 did not set the window's urgency hint within ${alarm_timeout_s} s"
  sleep 0.5
done
echo "ok: the alarm, ringing out of focus, set the window's urgency hint"
send_keys space Escape Return  # stops the siren, then leaves the program
for _ in $(seq 50); do
  kill -0 "$orb_pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$orb_pid" 2>/dev/null && fail "the program did not end after its alarm"
wait "$orb_pid"
status=$?
orb_pid=""
[ "$status" -eq 0 ] || fail "after the alarm the program ended with status $status, expected 0"
[ "$(grep -c '^orb: no sound' "$log")" -eq 1 ] && ! grep -q 'ALSA lib' "$log" ||
  fail "without a sound device the program did not say so in one line: $(cat "$log")"
echo "ok: without a sound device, one line says so and the alarm still shows"

# --- 4. the window fits the screen ---------------------------------------------

# start_screen WxH: a fresh Xvfb of that size in place of the last one.
start_screen() {
  xvfb_start "${1}x24" || fail "Xvfb did not start with a $1 screen"
}

# window_size WINDOW: prints WxH.
window_size() {
  xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: *//p'
}

# check_picture WINDOW LEFT TOP WIDTH HEIGHT FACTOR: a screenshot of the
# window shows the picture in that rectangle and black around it. FACTOR n
# (a whole factor): every n x n block is one colour. FACTOR 0 (between
# factors): the picture reaches each edge of its rectangle, and its corners,
# on the desktop's flat LIGHTGRAY, keep that colour exactly.
check_picture() {
  import -window "$1" -depth 8 "rgb:$work/shot.rgb" 2>/dev/null || fail "no screenshot of the window"
  local size
  size=$(window_size "$1")
  python3 - "$work/shot.rgb" "${size%x*}" "${size#*x}" "${@:2}" <<'PY' || fail "the picture in the ${size} window is wrong"
import sys
path, width, height, left, top, w, h, factor = sys.argv[1], *map(int, sys.argv[2:])
data = open(path, "rb").read()
if len(data) != width * height * 3:
    sys.exit(f"the screenshot holds {len(data)} bytes, not {width}x{height}")
rows = [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]
black = bytes(3)
def pixel(x, y): return rows[y][3 * x:3 * x + 3]
for y in range(height):
    inside = top <= y < top + h
    bars = [(0, width)] if not inside else [(0, left), (left + w, width)]
    for a, b in bars:
        if rows[y][3 * a:3 * b] != black * (b - a):
            sys.exit(f"row {y}: not black outside the picture ({left},{top} {w}x{h})")
if factor:
    for y in range(top, top + h):
        if y % factor and rows[y] != rows[y - 1]:
            sys.exit(f"row {y} differs from the row above within a {factor}x block")
    for y in range(top, top + h, factor):
        for x in range(left, left + w, factor):
            if rows[y][3 * x:3 * (x + factor)] != pixel(x, y) * factor:
                sys.exit(f"the block at ({x},{y}) is not one colour at {factor}x")
else:
    for name, x, y in (("left", left, top + h // 2), ("right", left + w - 1, top + h // 2),
                       ("top", left + w // 2, top), ("bottom", left + w // 2, top + h - 1)):
        if pixel(x, y) == black:
            sys.exit(f"the picture does not reach its {name} edge at ({x},{y})")
    for x, y in ((left, top), (left + w - 1, top), (left, top + h - 1), (left + w - 1, top + h - 1)):
        if pixel(x, y) != bytes((170, 170, 170)):
            sys.exit(f"the corner ({x},{y}) is {tuple(pixel(x, y))}, not LIGHTGRAY exactly")
PY
}

# window_fits_screen SCREEN WINDOW FACTOR: the start size and picture on a
# SCREEN-sized display, the icon, and (on the first screen) a resize; the
# program runs without --data.
window_fits_screen() {
  local screen=$1 expected=$2 factor=$3
  start_screen "$screen"
  folder="$work/desktop-$screen"
  local data_home="$work/data-$screen"
  mkdir "$folder"
  log="$work/desktop-$screen.log"
  (cd "$folder" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
     XDG_DATA_HOME="$data_home" SDL_AUDIODRIVER=dummy exec "$orb") \
    </dev/null >"$log" 2>&1 &
  orb_pid=$!
  local window
  window=$(timeout "$window_timeout_s" xdotool search --sync --name '^ORB$' 2>/dev/null | head -n1)
  [ -n "$window" ] || fail "no window on the $screen screen"
  sleep 1  # the first frames
  local size
  size=$(window_size "$window")
  [ "$size" = "$expected" ] || fail "on a $screen screen the window started at $size, expected $expected"
  check_picture "$window" 0 0 "${expected%x*}" "${expected#*x}" "$factor"
  echo "ok: on a $screen screen the window starts at $size, every pixel a ${factor}x${factor} square"

  xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (96 x 96)' || fail "the window has no 96x96 icon"
  echo "ok: the window carries a 96x96 icon"

  if [ "$screen" = 1920x1080 ]; then
    # No window manager runs here: F11 makes the window cover the screen
    # itself, and a second F11 brings it back. With the pointer on the left
    # bar, the program's own pointer is not drawn at the picture's edge (the
    # corners stay the desktop's colour).
    xdotool windowfocus "$window" 2>/dev/null
    xdotool key F11
    sleep 1
    size=$(window_size "$window")
    [ "$size" = 1920x1080 ] || fail "after F11 without a window manager the window is $size, expected 1920x1080"
    xdotool mousemove 100 10
    sleep 0.5
    check_picture "$window" 240 0 1440 1080 0
    xdotool windowfocus "$window" 2>/dev/null
    xdotool key F11
    sleep 1
    size=$(window_size "$window")
    [ "$size" = "$expected" ] || fail "after a second F11 the window is $size, expected $expected"
    echo "ok: F11 without a window manager covers the screen and comes back; no own pointer on the bars"

    xdotool windowsize "$window" 1000 700
    sleep 1
    check_picture "$window" 33 0 933 700 0
    echo "ok: resized to 1000x700 the picture fills 933x700 at x 33, its flat colours exact"
  fi

  keys_until_exit "$window"
  [ -f "$data_home/orb/orb.ini" ] || fail "without --data: no orb.ini in $data_home/orb"
  [ -z "$(ls -A "$folder")" ] || fail "without --data: files in the current folder: $(ls -A "$folder")"
  echo "ok: without --data, ORB kept the files in \$XDG_DATA_HOME/orb: $(ls -A "$data_home/orb" | tr '\n' ' ')"
}

window_fits_screen 1920x1080 1280x960 2
window_fits_screen 3840x2160 2560x1920 4
echo "PASS"
