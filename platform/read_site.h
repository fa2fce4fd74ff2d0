// Where the program reads input: the line of its loop that calls kbhit,
// getch or the mouse driver. The reads take it as a default argument, so a
// call reads as it always did, and the poll layer tells a loop's rounds by
// the places it reads at (platform/machine.cpp). Two reads of one round on
// one line count as one place.
#pragma once

namespace orb {

struct ReadSite {
  const char* file = "";
  unsigned line = 0;

  // The caller's place, when given as a default argument.
  static constexpr ReadSite here(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

}  // namespace orb
