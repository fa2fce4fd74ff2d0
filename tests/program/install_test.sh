#!/usr/bin/env bash
# What `cmake --install --strip` puts in place, as a distribution package
# would have it:
#
#   tests/program/install_test.sh BUILD_FOLDER VERSION
#
# a stripped program that accepts the menu entry's command line, a menu entry
# that desktop-file-validate accepts, the icon at 48, 96 and 256 pixels, a
# manual page that man renders without warnings, and the README under the
# name the About window gives.
set -u

[ $# -eq 2 ] || { echo "usage: $0 BUILD_FOLDER VERSION" >&2; exit 2; }
build=$1
version=$2
for tool in desktop-file-validate man readelf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix="$work/usr"
cmake --install "$build" --strip --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install failed" >&2; exit 1; }

program="$prefix/bin/orb"
[ -x "$program" ] || fail "no program at bin/orb"
readelf -S "$program" 2>/dev/null | grep -q '\.symtab' && fail "bin/orb is not stripped"
# The commands that open no window run in orb-commands beside it, and the
# window loads none of the libraries only they need.
commands="$prefix/bin/orb-commands"
[ -x "$commands" ] || fail "no orb-commands beside bin/orb"
readelf -S "$commands" 2>/dev/null | grep -q '\.symtab' && fail "bin/orb-commands is not stripped"
needed=$(readelf -d "$program" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in libical libnotify libglib libgobject libgio libgdk_pixbuf libcurl libxml2; do
  case " $(echo $needed) " in *" $library"*) fail "bin/orb needs $library: $(echo $needed)" ;; esac
done
(cd "$work" && "$program" --export-ics "$work/exported.ics" </dev/null >/dev/null 2>&1) ||
  fail "the installed orb did not run --export-ics through orb-commands"
grep -q 'BEGIN:VCALENDAR' "$work/exported.ics" 2>/dev/null || fail "no calendar was exported"

entry="$prefix/share/applications/orb.desktop"
desktop-file-validate "$entry" >"$work/validate" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate")"
# The entry's command line, run as the menu would run it (without a display
# it gets as far as the graphics error, status 1; a wrong option would be 2).
read -r -a exec_line <<<"$(sed -n 's/^Exec=//p' "$entry")"
[ "${exec_line[0]:-}" = orb ] || fail "the entry does not run orb: ${exec_line[*]}"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME="$work/data" \
   SDL_AUDIODRIVER=dummy timeout -k 5 20 "$program" "${exec_line[@]:1}") </dev/null >/dev/null 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the entry's command line ended with status $status, expected 1 without a display"
[ -d "$work/data/orb" ] || fail "the entry's command line did not make \$XDG_DATA_HOME/orb"

for size in 48 96 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/orb.png"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dimensions=$(od -An -tu1 -j16 -N8 "$icon" 2>/dev/null |
               awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4) "x" ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }')
  [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}x${size} icon is '${dimensions:-missing}'"
done

# The reminders' unit and the sync's timer with the unit it starts, all off:
# the sync runs `orb --sync` once, every 15 minutes and a few after login,
# on the data folder the reminders use (no --data in either, and each makes
# $XDG_DATA_HOME/orb from a folder of its own).
units="$prefix/lib/systemd/user"
for unit in orb-remind.service orb-sync.service orb-sync.timer; do
  [ -f "$units/$unit" ] || fail "no $unit in lib/systemd/user"
done
exec_start() { sed -n 's/^ExecStart=//p' "$units/$1" 2>/dev/null; }
read -r -a remind_line <<<"$(exec_start orb-remind.service)"
read -r -a sync_line <<<"$(exec_start orb-sync.service)"
[ "${sync_line[*]:-}" = "orb --sync" ] || fail "orb-sync.service runs '${sync_line[*]:-}', not 'orb --sync'"
[ "${remind_line[*]/--remind/--sync}" = "${sync_line[*]:-}" ] ||
  fail "the sync's unit and the reminders' differ beyond their command: '${sync_line[*]:-}', '${remind_line[*]}'"
grep -qx 'Type=oneshot' "$units/orb-sync.service" 2>/dev/null || fail "orb-sync.service is not Type=oneshot"
grep -qx 'OnUnitActiveSec=15min' "$units/orb-sync.timer" 2>/dev/null || fail "orb-sync.timer does not run every 15 minutes"
grep -q '^OnStartupSec=' "$units/orb-sync.timer" 2>/dev/null || fail "orb-sync.timer does not run after login"
grep -qx 'WantedBy=timers.target' "$units/orb-sync.timer" 2>/dev/null || fail "orb-sync.timer cannot be enabled"
mkdir -p "$work/elsewhere" "$work/run"
chmod 700 "$work/run"
for line in "${remind_line[*]}" "${sync_line[*]}"; do
  read -r -a command <<<"$line"
  rm -rf "$work/home"
  mkdir "$work/home"
  # No session bus: the reminders stop at once, after entering their folder.
  (cd "$work/elsewhere" && env -u XDG_DATA_HOME HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
     XDG_CONFIG_HOME="$work/home/.config" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
     PATH="$prefix/bin:$PATH" timeout -k 5 20 "${command[@]}") </dev/null >/dev/null 2>&1
  [ -d "$work/home/.local/share/orb" ] || fail "'$line' did not use \$XDG_DATA_HOME/orb"
  [ -z "$(ls -A "$work/elsewhere")" ] || fail "'$line' left files where it was started: $(ls -A "$work/elsewhere")"
done

page="$prefix/share/man/man1/orb.1"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/page.txt")
[ -z "$warnings" ] || fail "man warns about orb.1: $warnings"
grep -q "ORB $version" "$work/page.txt" || fail "the manual page does not give version $version"
grep -q -- '--data DIR' "$work/page.txt" || fail "the manual page does not describe --data"

# The name the About window tells the user to read.
source_folder="$(dirname "$0")/../.."
about_name=$(sed -n 's/.*Please read \([^ ]*\) file.*/\1/p' "$source_folder/app/settings.cpp")
[ -n "$about_name" ] || fail "the About window names no README"
cmp -s "$prefix/share/doc/orb/$about_name" "$source_folder/README.md" ||
  fail "share/doc/orb/$about_name is not the README"

[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "PASS"
