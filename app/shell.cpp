#include "app/shell.h"

#include "platform/console.h"
#include "platform/graphics.h"

namespace orb {

void paint() {
  cleardevice();
  setfillstyle(SOLID_FILL, LIGHTGRAY);
  floodfill(5, 5, LIGHTGRAY);
}

namespace {

// Opens the screen; on failure says why on the text screen.
bool open_graphics() {
  int gd = DETECT;
  int gm = 0;
  initgraph(gd, gm, "\\tc\\bgi");
  const int error = graphresult();
  if (error == grOk) return true;
  clrscr();
  cputs("Graphics Error : ");
  cputs(grapherrormsg(error));
  return false;
}

}  // namespace

int orb_main() {
  if (!open_graphics()) return 1;
  paint();
  win my_window;
  my_window.stl("The Title of myWindow");
  my_window.stx(1, "Here goes the body text.");
  my_window.draw();
  closegraph();
  restorecrtmode();
  return 0;
}

}  // namespace orb
