// Draws ORB's icon with the program's own painters: a small window with its
// title bar and close box, and a star from the start-up rain.
//
//   orb_make_icon FILE.png
#include <iostream>

#include "app/shell.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/png.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orb_make_icon FILE.png\n";
    return 2;
  }
  constexpr int kSize = 96;
  orb::use_headless_host();
  int gd = orb::DETECT, gm = 0;
  orb::initgraph(gd, gm, "");
  orb::setcolor(orb::WHITE);
  orb::drwrct(0, 0, kSize - 1, kSize - 1, orb::LIGHTBLUE);
  orb::drwrct(0, 0, kSize - 1, 15, orb::BLUE);
  orb::drwsqr(4, 4, 6, orb::LIGHTGRAY, 0);
  orb::drwsqr(kSize - 14, 2, 11, orb::BLUE, 1);
  orb::setcolor(orb::RED);
  orb::star().draw(4, 13, orb::YELLOW);
  if (!orb::write_png(orb::screen(), 0, 0, kSize, kSize, argv[1])) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
