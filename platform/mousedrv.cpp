#include "platform/mousedrv.h"

#include "platform/machine.h"

namespace orb {

namespace {

// The driver's pointer counter: 0 means shown, below 0 hidden. A show never
// takes it above 0, so extra shows change nothing.
int pointer_counter = -1;

// The frames carry the pointer while the counter is 0.
void set_counter(int counter) {
  pointer_counter = counter;
  machine::show_pointer(counter == 0);
}

void read_state(regs& out, const ReadSite& site) {
  machine::poll("getmousepos", site);
  const MouseState state = machine::mouse();
  out.bx = state.left ? 1 : 0;
  out.cx = static_cast<std::int16_t>(state.x);
  out.dx = static_cast<std::int16_t>(state.y);
}

}  // namespace

void mouse_interrupt(const regs& in, regs& out, const ReadSite& site) {
  out = regs{};
  switch (in.ax) {
    case 0:
      set_counter(-1);
      out.ax = -1;  // driver installed
      out.bx = 2;   // buttons
      break;
    case 1:
      if (pointer_counter < 0) set_counter(pointer_counter + 1);
      break;
    case 2:
      if (pointer_counter > -32768) set_counter(pointer_counter - 1);
      break;
    case 3:
      read_state(out, site);
      break;
    default:
      break;
  }
}

bool mouse_pointer_visible() { return pointer_counter == 0; }

}  // namespace orb
