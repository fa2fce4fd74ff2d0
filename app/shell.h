// The program's entry sequence and the desktop painter.
#pragma once

namespace orb {

// Repaints the whole desktop plain LIGHTGRAY.
void paint();

// The program from opening the screen to leaving it; returns the exit status.
int orb_main();

}  // namespace orb
