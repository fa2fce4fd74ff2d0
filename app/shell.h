// The program's shell: entry and shutdown and the desktop.
#pragma once

#include "toolkit/winclass.h"

namespace orb {

// Repaints the whole desktop plain LIGHTGRAY.
void paint();

// The program from opening the screen to leaving it; returns the exit status.
int orb_main();

}  // namespace orb
