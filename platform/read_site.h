// Where the program reads input: the line of its loop that calls kbhit,
// getch or the mouse driver. The reads take it as a default argument, so a
// call reads as it always did, and the poll layer tells a loop's rounds by
// the places it reads at (platform/machine.cpp).
#pragma once

#include <source_location>

namespace orb {

using ReadSite = std::source_location;

}  // namespace orb
