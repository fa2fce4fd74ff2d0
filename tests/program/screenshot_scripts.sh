#!/bin/sh
# The scripts behind the pictures in docs/ draw the same pictures in an empty
# folder and in one that holds a user's own settings and diary, and leave
# that folder's files as they were. A script without "scratch" still runs in
# the folder it is started in and uses its files.
#
#   screenshot_scripts.sh ORB_SCREENSHOT SHOTS_FOLDER
set -eu
tool=$1
shots=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/empty/docs" "$work/used/docs"

# A folder as a user leaves it, made by the tool itself without "scratch":
# settings of their own, then an appointment added through the diary.
cd "$work/used"
printf 'settings 0 0 0 1 Zed\n' >"$work/settings.txt"
"$tool" "$work/settings.txt" rain
grep -v -e '^scratch$' -e '^shot ' "$shots/diary-list.txt" >"$work/add.txt"
"$tool" "$work/add.txt"
[ -s orb.ini ] || fail "the settings were not written in the folder the tool ran in"
[ -s ORB.DAT ] || fail "the diary was not written in the folder the tool ran in"
cp orb.ini ORB.DAT "$work/"

for script in "$shots"/*.txt; do
  (cd "$work/empty" && "$tool" "$script") || fail "$script in an empty folder"
  (cd "$work/used" && "$tool" "$script") || fail "$script in a used folder"
done

count=0
for picture in "$work/empty/docs"/*.png; do
  name=$(basename "$picture")
  cmp -s "$picture" "$work/used/docs/$name" || fail "$name depends on the folder it was made in"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no pictures were made"
cmp -s orb.ini "$work/orb.ini" || fail "the folder's orb.ini was changed"
cmp -s ORB.DAT "$work/ORB.DAT" || fail "the folder's ORB.DAT was changed"
[ "$(ls "$work/empty")" = docs ] || fail "files left in the empty folder: $(ls "$work/empty")"
echo "ok: $count pictures"
