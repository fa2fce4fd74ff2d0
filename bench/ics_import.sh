#!/usr/bin/env bash
# The iCalendar import's memory and time: calendars made here, imported into
# an empty diary. Prints the peak resident set of the program doing nothing
# (`orb --version`, the same libraries loaded), of each import, the
# difference, and the import's time (median of three runs). With a second
# program (the previous build, say) both are measured side by side.
# Builds nothing.
#
#   bench/ics_import.sh path/to/orb [path/to/other/orb]
#
# Goal: a 100 MB calendar imported within 32 MB above the idle program, and
# 10^5 events no slower than before.
set -u

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/orb [path/to/other/orb]" >&2; exit 2; }
this=$(realpath "$1")
other=$([ $# -eq 2 ] && realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 10^5 one-hour events over a year in a zone the file defines, one in a
# hundred repeating once a year (its next time falls after the dates taken); `filler` bytes of description and another
# program's properties in each.
make_calendar() {
  python3 - "$1" "$2" <<'PY'
import sys
path, filler = sys.argv[1], int(sys.argv[2])
zone = ('BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:DAYLIGHT\r\n'
        'DTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n'
        'TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n'
        'DTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n'
        'TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n')
with open(path, 'w', newline='') as f:
    f.write('BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n' + zone)
    text = ('x' * 70 + '\r\n ') * (filler // 73)
    for k in range(100000):
        day = k % 365
        month, date = 1 + day // 31 % 12, 1 + day % 28
        rule = 'RRULE:FREQ=YEARLY;COUNT=2\r\n' if k % 100 == 0 else ''
        f.write('BEGIN:VEVENT\r\nUID:bench-%d@example.com\r\nDTSTAMP:20261201T000000Z\r\n'
                'DTSTART;TZID=America/New_York:2027%02d%02dT%02d%02d00\r\n'
                'DTEND;TZID=America/New_York:2027%02d%02dT%02d%02d00\r\n%s'
                'SUMMARY:Event number %d\r\nDESCRIPTION:%s\r\nX-OTHER-PROGRAM:%s\r\n'
                'END:VEVENT\r\n' % (k, month, date, k % 23, k % 60, month, date, k % 23 + 1,
                                    k % 60, rule, k, text, 'y' * 60))
    f.write('END:VCALENDAR\r\n')
PY
}

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

measure() {
  local orb=$1 file=$2 label=$3 idle peak times=()
  idle=$(peak_kb "$orb" --version)
  for run in 1 2 3; do
    rm -f "$work/ORB.DAT" "$work/ORB.UID"
    local start end
    start=$(date +%s%N)
    peak=$(cd "$work" && TZ=Europe/Berlin /usr/bin/time -f %M -o "$work/peak" "$orb" --data "$work" \
             --import-ics "$file" --from 2027-01-01 --until 2027-12-31 >"$work/said" 2>&1
           tail -1 "$work/peak")
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
  printf '%-6s %-18s idle %5.1f MB, import %6.1f MB (%+6.1f MB), %5d ms: %s\n' "$label" \
    "$(basename "$file") ($(( $(stat -c %s "$file") >> 20 )) MB)" \
    "$(echo "$idle / 1024" | bc -l)" "$(echo "$peak / 1024" | bc -l)" \
    "$(echo "($peak - $idle) / 1024" | bc -l)" "$median" "$(head -c 60 "$work/said")"
}

make_calendar "$work/small.ics" 0
make_calendar "$work/large.ics" 780
for file in "$work/small.ics" "$work/large.ics"; do
  measure "$this" "$file" this
  [ -n "$other" ] && measure "$other" "$file" other
done
echo "goal: the large file within +32 MB; 10^5 events no slower than before"
