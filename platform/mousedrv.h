// The mouse driver: functions 0 (reset), 1 (show pointer), 2 (hide pointer)
// and 3 (buttons and position), called with the function number in AX.
// docs/ARCHITECTURE.md, "The life of a click", follows a click through it.
#pragma once

#include <cstdint>

#include "platform/read_site.h"

namespace orb {

// The register block of a driver call.
struct regs {
  std::int16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, cflag = 0, flags = 0;
};

// `site` is the program's read, for function 3.
void mouse_interrupt(const regs& in, regs& out, const ReadSite& site = ReadSite::here());

// The pointer as the driver would draw it (for presenting a frame).
bool mouse_pointer_visible();

}  // namespace orb
