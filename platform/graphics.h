// The graphics service: a 640x480, 16-colour screen with one global drawing
// state (colour, fill, line style, text style, current position), drawn
// through free functions with the classic stroked-font graphics semantics.
// docs/ARCHITECTURE.md, "Polls, frames and quitting", tells how a frame is shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/framebuffer.h"

namespace orb {

enum Colour : int {
  BLACK,
  BLUE,
  GREEN,
  CYAN,
  RED,
  MAGENTA,
  BROWN,
  LIGHTGRAY,
  DARKGRAY,
  LIGHTBLUE,
  LIGHTGREEN,
  LIGHTCYAN,
  LIGHTRED,
  LIGHTMAGENTA,
  YELLOW,
  WHITE
};

inline constexpr int DETECT = 0;
inline constexpr int VGA = 9;
inline constexpr int VGAHI = 2;

inline constexpr int grOk = 0;
inline constexpr int grNotDetected = -2;
inline constexpr int grFontNotFound = -8;

inline constexpr int SOLID_FILL = 1;
inline constexpr int LTBKSLASH_FILL = 6;

inline constexpr int SOLID_LINE = 0;
inline constexpr int DOTTED_LINE = 1;
inline constexpr int NORM_WIDTH = 1;
inline constexpr int THICK_WIDTH = 3;

inline constexpr int DEFAULT_FONT = 0;
inline constexpr int TRIPLEX_FONT = 1;
inline constexpr int SMALL_FONT = 2;
inline constexpr int GOTHIC_FONT = 4;
inline constexpr int HORIZ_DIR = 0;
inline constexpr int USER_CHAR_SIZE = 0;

// Opening and closing. `driver` DETECT picks 640x480x16; on success the
// screen is cleared BLACK and the drawing state reset. On failure
// graphresult() reports why and nothing is shown.
void initgraph(int& driver, int& mode, const char* path);
int graphresult();  // last error code, cleared by the query
const char* grapherrormsg(int code);
void closegraph();
void restorecrtmode();
bool graphics_open();
// Records an error for the next graphresult(), as a failing library call would.
void set_graph_error(int code);
// The display back-end's own reason why the last failed initgraph could not
// open the screen (empty when none failed).
std::string_view host_failure();
// Back to the state before initgraph: closed, screen BLACK, default drawing
// state. For a fresh start in tests and scripted runs.
void reset_graphics();

void cleardevice();
int getmaxx();
int getmaxy();
int getmaxcolor();

void setcolor(int colour);
int getcolor();
void setfillstyle(int pattern, int colour);
void setlinestyle(int style, unsigned pattern, int thickness);
void settextstyle(int font, int direction, int size);
void setusercharsize(int multx, int divx, int multy, int divy);

void moveto(int x, int y);
int getx();
int gety();
void lineto(int x, int y);
void linerel(int dx, int dy);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
// `points` holds `count` (x, y) pairs. fillpoly closes the polygon, fills it
// with the fill style and outlines it; drawpoly draws the open polyline.
void fillpoly(int count, const int* points);
void drawpoly(int count, const int* points);
void floodfill(int x, int y, int border);
void outtext(std::string_view text);
void outtextxy(int x, int y, std::string_view text);

int getpixel(int x, int y);
void putpixel(int x, int y, int colour);

// The screen itself, for back-ends and tests.
const Framebuffer& screen();
// Grows between two reads when a drawing call came between them: an
// unchanged value means unchanged pixels.
std::uint64_t screen_generation();
// Console text over the graphics screen: one 8x16 cell at column `col`,
// row `row` (both from 0), glyph pixels in `colour`, the rest left as is.
void draw_console_cell(int col, int row, std::uint8_t ch, int colour);

}  // namespace orb
