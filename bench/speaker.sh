#!/usr/bin/env bash
# The speaker's sound, as SDL's disk audio driver records it: runs the program
# under Xvfb with an appointment a minute or two ahead, lets the alarm's siren
# (a sweep from 440 to 1990 Hz in 50 Hz steps of 100 ms, over and over) play
# for a while, stops it with a key, and examines the recorded samples: peak,
# mean (DC offset), attack and release, and whether each change of frequency
# keeps the wave's phase and level (no reset, no gap, no click). The test
# command checks the same numbers on the tone generator itself
# (tests/platform/tone_test.cpp); this script checks them through SDL's audio. Builds
# nothing; needs python3. Takes up to two minutes (the alarm goes off at the
# start of a minute).
#
#   bench/speaker.sh path/to/orb [seconds of siren, default 5]
set -u

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 path/to/orb [seconds]" >&2; exit 2; }
siren_s=${2:-5}
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE
session_begin "$1"
SDL_DISKAUDIOFILE="$work/speaker.f32"
session_write_ini

# One appointment today at the coming minute (the next but one if this one
# is nearly over); it sets the alarm. Records are 50 bytes: a 40-byte name,
# then day, month, year, hour and minute as 16-bit little-endian numbers;
# the file stores each line feed as CR LF.
wait_s=$(python3 - "$work/run/ORB.DAT" <<'PY'
import datetime, struct, sys
now = datetime.datetime.now()
at = (now + datetime.timedelta(minutes=1 if now.second < 50 else 2)).replace(second=0, microsecond=0)
record = b"speaker check".ljust(40, b"\0") + struct.pack("<5h", at.day, at.month, at.year, at.hour, at.minute)
open(sys.argv[1], "wb").write(record.replace(b"\n", b"\r\n"))
print(int((at - now).total_seconds()) + 1)
PY
)
session_launch
session_to_main_screen
session_keys space  # the notice of today's appointments
sleep "$((wait_s + siren_s))"
session_alive
session_keys space  # stops the siren
sleep 1
session_end >/dev/null

python3 - "$SDL_DISKAUDIOFILE" <<'PY'
import array, sys

RATE = 48000
samples = array.array("f")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read())
if sys.byteorder != "little":
    samples.byteswap()

# Tones are runs of sound apart by at least 5 ms of silence; the siren is the
# longest of them (key clicks may come before it).
bursts, start, quiet = [], None, 0
for i, s in enumerate(samples):
    if abs(s) > 1e-6:
        if start is None:
            start = i
        quiet = 0
        end = i + 1
    elif start is not None:
        quiet += 1
        if quiet >= RATE // 200:
            bursts.append((start, end))
            start = None
if start is not None:
    bursts.append((start, end))
if not bursts:
    sys.exit("no sound was recorded")
first, last = max(bursts, key=lambda b: b[1] - b[0])
tone = samples[first:last]
peak = max(abs(s) for s in tone)
mean = sum(tone) / len(tone)

def ramp_ms(values):
    for i, s in enumerate(values):
        if abs(s) >= 0.9 * peak:
            return i * 1000 / RATE
    return float("nan")

# Crossings of zero, placed between samples by linear interpolation; the
# spans between them are half periods.
crossings = []
for i in range(1, len(tone)):
    a, b = tone[i - 1], tone[i]
    if (a < 0) != (b < 0):
        crossings.append(i - 1 + a / (a - b))
halves = [b - a for a, b in zip(crossings, crossings[1:])]
# At a change of frequency the half period in progress lies between the old
# and the new one; a reset phase makes it shorter or longer than both.
broken = sum(1 for before, now, after in zip(halves, halves[1:], halves[2:])
             if not min(before, after) - 1.0 <= now <= max(before, after) + 1.0)
# The frequency of each period, to the nearest siren step; a step counts when
# it holds for ten periods.
steps, held, current, candidate = 0, 0, None, None
for h1, h2 in zip(halves[::2], halves[1::2]):
    hz = 440 + 50 * round((RATE / (h1 + h2) - 440) / 50)
    if hz == current:
        continue
    held = held + 1 if hz == candidate else 1
    candidate = hz
    if held >= 10:
        steps += current is not None
        current, held = hz, 0
# The level of every half period clear of the ramps (5 ms at either end).
margin = RATE // 200
levels = [max(abs(s) for s in tone[int(a) + 1:int(b) + 1])
          for a, b in zip(crossings, crossings[1:]) if margin <= a and b <= len(tone) - margin]
print(f"{len(bursts)} tone(s) recorded; the siren lasts {len(tone) / RATE:.2f} s at {RATE} Hz")
print(f"peak {peak:.3f} of full scale, mean {mean:+.6f} ({100 * abs(mean) / peak:.3f}% of peak)")
print(f"attack {ramp_ms(tone):.1f} ms to 90%, release {ramp_ms(tone[::-1]):.1f} ms from 90%")
print(f"frequency steps: {steps}; half periods outside their neighbours' range: {broken}")
print(f"level between the ramps: {min(levels):.3f}..{max(levels):.3f}")
ok = broken == 0 and min(levels) >= 0.9 * peak and abs(mean) < 0.01 * peak
print("verdict: " + ("continuous: no phase reset, no dip in level, no gap" if ok else "NOT continuous"))
PY
