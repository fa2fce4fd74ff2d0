// The desktop behind every screen. The screens repaint it before they draw
// their windows; it sits below them all, so that none includes the shell for it.
#pragma once

namespace orb {

// Repaints the whole desktop plain LIGHTGRAY.
void paint();

}  // namespace orb
