#include "app/desktop.h"

#include "platform/graphics.h"

namespace orb {

void paint() {
  cleardevice();
  setfillstyle(SOLID_FILL, LIGHTGRAY);
  floodfill(5, 5, LIGHTGRAY);
}

}  // namespace orb
