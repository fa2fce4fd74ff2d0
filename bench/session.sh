# shellcheck shell=bash
# Shared by the bench scripts (sourced, not run): a private Xvfb display, the
# program started in a fresh temporary folder, keys and clicks sent to it, and
# a clean end. Builds nothing.
#
#   source bench/session.sh
#   session_begin path/to/orb    # sets orb, work, DISPLAY; cleans up on exit
#   session_write_ini            # a first run's settings: no animations
#   session_launch [VAR=value...] # starts orb in $work/run with those in its
#                                 # environment, waits for its window; the
#                                 # start's wall-clock time is $launched_us
#   session_to_main_screen       # the tour's four pages, then the main screen
#   session_click x y            # a left click at a point of the 640x480 screen
#   session_end                  # closes the program as its window would be

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"

orb_window=""

session_begin() {
  orb=$(realpath -e "$1" 2>/dev/null) || { echo "no program at '$1'" >&2; exit 2; }
  local tool
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
  done
  xvfb_workspace
  xvfb_start 1280x1024x24 || { echo "Xvfb did not start" >&2; exit 1; }
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  mkdir "$work/run"
}

# The 25-byte settings record with the start and end animations off, the
# clock on, theme 1 and the name "bench"; its check is 3 x the sum of the
# name's bytes.
session_write_ini() {
  local name=bench sum=0 i
  for ((i = 0; i < ${#name}; i++)); do
    sum=$((sum + $(printf '%d' "'${name:i:1}")))
  done
  local crc
  crc=$(((3 * sum) & 0xFFFF))
  {
    printf '\x00\x00\x00\x00\x01\x00'
    printf '%s' "$name"
    head -c $((15 - ${#name})) /dev/zero
    printf '\x01\x00'
    printf '%b' "\\x$(printf %02x $((crc & 0xFF)))\\x$(printf %02x $((crc >> 8)))"
  } >"$work/run/orb.ini"
}

session_launch() {
  launched_us=$(($(date +%s%N) / 1000))
  (cd "$work/run" && exec env "$@" "$orb" --data .) </dev/null >"$work/orb.log" 2>&1 &
  orb_pid=$!
  orb_window=$(timeout 15 xdotool search --sync --name '^ORB$' 2>/dev/null | head -n1)
  if [ -z "$orb_window" ]; then
    echo "no window titled 'ORB' appeared" >&2
    cat "$work/orb.log" >&2
    exit 1
  fi
}

session_alive() {
  kill -0 "$orb_pid" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
}

# One key at a time, with time for the page it leads to to come up.
session_keys() {
  local key
  for key in "$@"; do
    xdotool key --window "$orb_window" "$key"
    sleep 0.5
  done
}

# Enter, Enter, then any key twice end the tour's pages; with the settings of
# session_write_ini no wizard or animation follows.
session_to_main_screen() {
  sleep 1
  session_keys Return Return space space
  sleep 1
  session_alive
}

# The window's point that shows logical pixel (x, y): the screen is scaled by
# a whole factor and centred.
session_window_point() {
  local width height
  read -r width height < <(xdotool getwindowgeometry --shell "$orb_window" |
    awk -F= '/^WIDTH=/ {w = $2} /^HEIGHT=/ {h = $2} END {print w, h}')
  local scale=$((width / 640 < height / 480 ? width / 640 : height / 480))
  [ "$scale" -ge 1 ] || scale=1
  echo "$(((width - 640 * scale) / 2 + $1 * scale)) $(((height - 480 * scale) / 2 + $2 * scale))"
}

# Moves there first, so that the press itself carries no motion. The
# wall-clock time just before the press is sent is $pressed_us.
session_click() {
  local point
  point=$(session_window_point "$1" "$2")
  # shellcheck disable=SC2086
  xdotool mousemove --window "$orb_window" $point
  sleep 0.3
  pressed_us=$(($(date +%s%N) / 1000))
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
}

# SDL turns SIGTERM into a quit event: the program ends as if its window closed.
session_end() {
  kill -TERM "$orb_pid" 2>/dev/null
  local _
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
}
