#!/usr/bin/env bash
# The command line and the data-folder rules, on the real binary:
#
#   tests/program/cli_test.sh path/to/orb VERSION
#
# Every run has no display (DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER
# unset), so a run that gets past the command line and the data folder ends
# at the graphics error with status 1; the folders are made by the test, with
# HOME and XDG_DATA_HOME pointed into them.
set -u

[ $# -eq 2 ] || { echo "usage: $0 path/to/orb VERSION" >&2; exit 2; }
orb=$(realpath -e "$1") || { echo "FAIL: no program at '$1'" >&2; exit 1; }
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  for stream in out err; do
    [ -s "$work/$stream" ] && { echo "--- std$stream:" >&2; cat "$work/$stream" >&2; }
  done
  failures=$((failures + 1))
}

# run FOLDER [VAR=VALUE...] -- ARG...: runs the program in FOLDER with HOME
# and XDG_DATA_HOME as the test sets them ("-" sets nothing); leaves $status,
# $work/out and $work/err.
run() {
  local folder=$1
  shift
  local settings=()
  while [ "$1" != "--" ]; do
    [ "$1" = "-" ] || settings+=("$1")
    shift
  done
  shift
  (cd "$folder" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_DATA_HOME -u XDG_RUNTIME_DIR \
     HOME="$work/home" SDL_AUDIODRIVER=dummy "${settings[@]}" timeout -k 5 20 "$orb" "$@") \
    </dev/null >"$work/out" 2>"$work/err"
  status=$?
}

empty() { [ -z "$(ls -A "$1")" ]; }
last_byte() { tail -c1 "$1" | od -An -tx1 | tr -d ' '; }

mkdir "$work/home" "$work/here"

# --- help and version: status 0, on standard output, nothing made ------------
for help in --help -h; do
  run "$work/here" -- "$help"
  if [ "$status" -ne 0 ] || ! grep -q '^Usage: orb' "$work/out" || [ -s "$work/err" ]; then
    fail "$help: status $status, expected 0 and the usage on standard output alone"
  fi
done
for word in '--data DIR' '--data \.' --help -h --version --before orb.ini ORB.DAT \
            'XDG_DATA_HOME/orb' 'Exit status'; do
  grep -q -e "$word" "$work/out" || fail "--help does not mention $word"
done
run "$work/here" -- --version
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "ORB $version" ] ||
  fail "--version: status $status, expected 0 and 'ORB $version'"
empty "$work/here" && empty "$work/home" || fail "--help or --version made files"

# --- a wrong command line: status 2, the reason, nothing made -----------------
# Each case: the arguments (one string, split on spaces) and a word the
# message must hold.
bad_lines=(
  "--frobnicate|'--frobnicate'"
  "diary.dat|'diary.dat'"
  "--data|needs DIR"
  "--data=|non-empty"
  "--version=2|takes no value"
  "--help --bogus|'--bogus'"
  "-x|'-x'"
  "--import-ics a.ics --import-ics b.ics|'--import-ics' is given twice"
  "--data a --data b|'--data' is given twice"
  "--data a --desktop-folder|one data folder"
  "--remind --export-ics|one command"
  "--help --help|'--help' is given twice"
  "--before 5|--before goes with --remind"
  "--remind --before 1441|no number of minutes"
  "--remind --before -3|no number of minutes"
  "--remind --before=ten|no number of minutes"
)
for case in "${bad_lines[@]}"; do
  IFS='|' read -r line word <<<"$case"
  read -r -a args <<<"$line"
  run "$work/here" -- "${args[@]}"
  if [ "$status" -ne 2 ] || ! grep -q -e "$word" "$work/err" || [ -s "$work/out" ]; then
    fail "orb $line: status $status, expected 2 with a message holding \"$word\" on standard error"
  fi
done
empty "$work/here" && empty "$work/home" || fail "a wrong command line made files"

# --- where the files live -----------------------------------------------------
# A run that passes the folder step ends at the graphics error (status 1) in
# the folder it chose; the folder made for it must be private to the user.
# Each case: the arguments, the environment, the folder that must then exist.
cases=(
  "|-|$work/home/.local/share/orb"
  "|XDG_DATA_HOME=$work/xdg-default|$work/xdg-default/orb"
  "--data .|-|$work/here"
  "--data $work/named/deep|-|$work/named/deep"
  "--data=$work/eq|-|$work/eq"
  "--desktop-folder|XDG_DATA_HOME=$work/xdg|$work/xdg/orb"
  "--desktop-folder|-|$work/home/.local/share/orb"
  "--desktop-folder|XDG_DATA_HOME=relative/data|$work/home/.local/share/orb"
)
for case in "${cases[@]}"; do
  IFS='|' read -r line setting folder <<<"$case"
  read -r -a args <<<"$line"
  run "$work/here" "$setting" -- "${args[@]}"
  if [ "$status" -ne 1 ] || ! grep -q 'Graphics Error : ' "$work/out"; then
    fail "orb $line ($setting): status $status, expected the graphics error and 1"
  elif [ ! -d "$folder" ]; then
    fail "orb $line ($setting): the folder $folder was not made"
  elif [ "$folder" != "$work/here" ] && [ "$(stat -c %a "$folder")" != 700 ]; then
    fail "orb $line ($setting): $folder was made with mode $(stat -c %a "$folder"), expected 700"
  fi
done
[ -d "$work/here/relative" ] && fail "a relative XDG_DATA_HOME was used"
# A ".." leaves the folder before it: only the one named is made, relative
# or not.
run "$work/here" -- --data "$work/dotted/../named/../plain/./one"
[ -d "$work/plain/one" ] && [ ! -e "$work/dotted" ] && [ ! -e "$work/named/plain" ] ||
  fail "--data through '..' made other folders than the one it names"
run "$work/here" -- --data "gone/../kept"
[ -d "$work/here/kept" ] && [ ! -e "$work/here/gone" ] ||
  fail "a relative --data through '..' made other folders than the one it names"
rmdir "$work/here/kept"
empty "$work/here" || fail "a run made files in the current folder"

# The program's own graphics error text on standard output, without a line end;
# the back-end's reason on standard error, ending with one.
run "$work/here" -- --data "$work/named/deep"
text=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g' "$work/out")
[ "$text" = "Graphics Error : Graphics hardware not detected" ] && [ "$(last_byte "$work/out")" != 0a ] ||
  fail "standard output did not hold exactly the graphics error text"
grep -q '^orb: no display' "$work/err" && [ "$(last_byte "$work/err")" = 0a ] ||
  fail "the back-end's reason was not on standard error with a line end"

# --- folders that cannot be used: status 2, the folder named, nothing lost ----
printf 'keep me' >"$work/plain-file"
unusable=(
  "--data $work/plain-file|-|$work/plain-file"
  "--data $work/plain-file/sub|-|$work/plain-file/sub"
  "--desktop-folder|XDG_DATA_HOME=$work/plain-file|$work/plain-file/orb"
  "--desktop-folder|HOME=|XDG_DATA_HOME"
)
for case in "${unusable[@]}"; do
  IFS='|' read -r line setting word <<<"$case"
  read -r -a args <<<"$line"
  run "$work/here" "$setting" -- "${args[@]}"
  if [ "$status" -ne 2 ] || ! grep -q -e "$word" "$work/err" || grep -q 'Graphics Error' "$work/out"; then
    fail "orb $line ($setting): status $status, expected 2 and a message naming $word"
  fi
done
[ "$(cat "$work/plain-file")" = "keep me" ] || fail "the file in the way was changed"
empty "$work/here" || fail "an unusable data folder made files in the current folder"

# --- every exit status that --help and the manual page give -------------------
# Each case: the folder's setup, the arguments, the environment, the status.
# "diary-folder" puts a folder where the diary would be, so it cannot be read.
mkdir "$work/status"
printf 'BEGIN:VCALENDAR\nnot really\n' >"$work/status/damaged.ics"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nEND:VCALENDAR\r\n' >"$work/status/empty.ics"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:one\r\nDTSTART:%s\r\nSUMMARY:One\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  "$(date -d tomorrow +%Y%m%dT090000)" >"$work/status/one.ics"
mkdir -p "$work/status/none" "$work/status/config/orb"
printf 'url = http://127.0.0.1:9/cal/\nuser = ada\npassword_command = echo x\n' \
  >"$work/status/config/orb/sync.conf"
chmod 700 "$work/status/config/orb" && chmod 600 "$work/status/config/orb/sync.conf"
statuses=(
  "-|--help|-|0"
  "-|--version|-|0"
  "-|--data $work/status/a --export-ics|-|0"
  "-|--data $work/status/a --import-ics $work/status/empty.ics|-|0"
  "-|--data $work/status/b|-|1"
  "diary-folder|--data $work/status/c --export-ics|-|1"
  "diary-folder|--data $work/status/c --import-ics $work/status/one.ics|-|1"
  "-|--data $work/status/a --export-ics $work/status/no/such/folder/x.ics|-|1"
  "-|--data $work/status/a --remind|HOME=|1"
  "-|--data $work/status/a --sync|XDG_CONFIG_HOME=$work/status/config|1"
  "-|--data $work/status/a --sync|XDG_CONFIG_HOME=$work/status/none|2"
  "-|--data $work/status/a --sync-setup http://192.0.2.1/cal/ ada --password-command true|XDG_CONFIG_HOME=$work/status/none|2"
  "-|--bogus|-|2"
  "-|--data $work/plain-file|-|2"
  "-|--data $work/status/a --import-ics $work/status/missing.ics|-|2"
  "-|--data $work/status/a --import-ics $work/status/damaged.ics|-|2"
)
for case in "${statuses[@]}"; do
  IFS='|' read -r setup line setting expected <<<"$case"
  read -r -a args <<<"$line"
  [ "$setup" = diary-folder ] && mkdir -p "$work/status/c/ORB.DAT"
  run "$work/here" "$setting" -- "${args[@]}"
  [ "$status" -eq "$expected" ] || fail "orb $line ($setting): status $status, expected $expected"
done

# --- files found where ORB was started, from before the data folder -----------
# at_terminal ANSWER ARG...: runs the program in $work/old with a terminal for
# its input and output that types ANSWER; its output lands in $work/out.
at_terminal() {
  local answer=$1
  shift
  (cd "$work/old" && printf '%s\n' "$answer" |
     env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_DATA_HOME HOME="$work/home2" \
       SDL_AUDIODRIVER=dummy timeout -k 5 20 script -qec "$(printf '%q ' "$orb" "$@")" /dev/null) \
    >"$work/out" 2>&1
}
old_files() {
  rm -rf "$work/old" "$work/home2"
  mkdir -p "$work/old" "$work/home2"
  printf 'diary' >"$work/old/ORB.DAT"
  printf 'settings' >"$work/old/orb.ini"
}
data2="$work/home2/.local/share/orb"

old_files
at_terminal y
[ "$(cat "$data2/ORB.DAT" 2>/dev/null)" = diary ] && [ "$(cat "$data2/orb.ini" 2>/dev/null)" = settings ] &&
  empty "$work/old" || fail "answered yes, the files were not moved to the data folder"
grep -q 'Move them there?' "$work/out" || fail "the move was not offered at the terminal"

old_files
at_terminal n
[ -f "$work/old/ORB.DAT" ] && [ ! -e "$data2/ORB.DAT" ] || fail "answered no, the files were moved"
grep -qF -- "orb --data '$work/old'" "$work/out" || fail "answered no, the way to keep using them was not given"
at_terminal y
grep -q 'Move them there?' "$work/out" && fail "the move was offered a second time"
[ -f "$work/old/ORB.DAT" ] || fail "the files were moved without being asked"

old_files
mkdir -p "$data2" && printf 'other' >"$data2/orb.ini"
at_terminal y
grep -q 'Move them there?' "$work/out" && fail "the move was offered into a data folder in use"
[ -f "$work/old/ORB.DAT" ] && [ "$(cat "$data2/orb.ini")" = other ] || fail "files of a data folder in use were touched"

# Without a terminal (a menu, a service) it is said, and nothing is moved.
old_files
run "$work/old" HOME="$work/home2" -- --export-ics
grep -qF -- "orb --data '$work/old'" "$work/err" && [ -f "$work/old/ORB.DAT" ] ||
  fail "without a terminal the files from before were not pointed out, or were moved"
at_terminal y --data .
grep -q 'Move them there?' "$work/out" && fail "the move was offered with --data"

[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "PASS"
