# shellcheck shell=bash
# A private Xvfb display and a scratch folder for the smoke test and the
# bench scripts (sourced, not run). Xvfb picks a free display number itself
# and writes it once it accepts connections. Its files go to $work.
#
#   xvfb_workspace     # makes $work; on exit kills the program $orb_pid (if
#                      # set), ends the display and removes $work
#   xvfb_start WxHxD   # ends the last one, starts one with that screen, sets
#                      # xvfb_pid and DISPLAY; status 1, with Xvfb's log on
#                      # standard error, when it did not start
#   xvfb_stop          # ends the one started, if any

xvfb_pid=""

xvfb_workspace() {
  work=$(mktemp -d)
  orb_pid=""
  trap xvfb_cleanup EXIT
  trap 'exit 1' INT TERM
}

xvfb_cleanup() {
  [ -n "$orb_pid" ] && kill -KILL "$orb_pid" 2>/dev/null
  xvfb_stop
  rm -rf "$work"
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}

xvfb_start() {
  xvfb_stop
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}
