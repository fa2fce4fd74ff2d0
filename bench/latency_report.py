#!/usr/bin/env python3
"""What the user sees, and when: reads the SDL back-end's ORB_LATENCY_LOG and
a file of phases, and prints for each phase the milliseconds from each input
to the first frame drawn after it that changed the rows where its answer
shows (the pressed button, the moved highlight), with the mean, the maximum
and a verdict against the goal.

    latency_report.py LOG PHASES GOAL_MS

Each line of PHASES: KIND FIRST_ROW LAST_ROW START_US END_US NAME, where KIND
is "press" or "key", the times are the wall clock (microseconds) between
which the phase sent its inputs, and the NAME is the rest of the line. Exit status 1 when a phase is above the goal
or an input got no answer.
"""
import sys


def read_log(path):
    inputs, frames = [], []
    with open(path) as log:
        for line in log:
            fields = line.split()
            if fields[:1] == ["input"] and len(fields) >= 4:
                inputs.append((int(fields[1]), fields[2], int(fields[3])))
            elif fields[:1] == ["frame"] and len(fields) >= 4:
                frames.append((int(fields[1]), int(fields[2]), int(fields[3])))
    return inputs, frames


def answer_ms(event_ms, first_row, last_row, frames):
    for at, top, bottom in frames:
        if at >= event_ms and top <= last_row and bottom >= first_row:
            return at - event_ms
    return None


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    inputs, frames = read_log(sys.argv[1])
    goal = int(sys.argv[3])
    all_within = True
    with open(sys.argv[2]) as phases:
        for line in phases:
            kind, first, last, start, end, name = line.split(maxsplit=5)
            name = name.strip()
            times = []
            for event_ms, what, unix_us in inputs:
                if what == kind and int(start) <= unix_us <= int(end):
                    times.append(answer_ms(event_ms, int(first), int(last), frames))
            answered = [t for t in times if t is not None]
            if not times or len(answered) < len(times):
                print(f"{name}: {len(times) - len(answered)} of {len(times)} inputs got no answer")
                all_within = False
                continue
            worst = max(answered)
            within = worst <= goal
            all_within &= within
            print(f"{name}: {len(answered)} inputs, mean {sum(answered) / len(answered):.1f} ms, "
                  f"max {worst} ms: {'within' if within else 'ABOVE'} the goal ({goal} ms)")
            print("  each, in ms: " + " ".join(str(t) for t in answered))
    print("verdict: " + ("every phase within" if all_within else "ABOVE") + f" the goal ({goal} ms)")
    sys.exit(0 if all_within else 1)


if __name__ == "__main__":
    main()
