// The commands that work on the diary without opening ORB's window.
#pragma once

#include <optional>

namespace orb {

// Runs the command that the arguments ask for (--export-ics [FILE],
// --import-ics FILE with --from, --until and --all-day, --remind) and
// gives its exit status; nothing when they ask for none, so that the window
// opens.
std::optional<int> run_diary_command(int argc, char** argv);

}  // namespace orb
