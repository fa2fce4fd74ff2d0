// The graphics service: opening and closing, the drawing state, lines and
// their styles, polygons, fills, flood fill, clipping and console cells,
// checked pixel by pixel at fixed coordinates.
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/host_headless.h"

namespace orb {
namespace {

// The light backslash pattern of LTBKSLASH_FILL, row 0 first, bit 7 leftmost.
constexpr std::array<std::uint8_t, 8> kLightBackslash = {0xA5, 0xD2, 0x69, 0xB4,
                                                         0x5A, 0x2D, 0x96, 0x4B};

int pattern_colour(int x, int y, int colour) {
  return (kLightBackslash[static_cast<std::size_t>(y & 7)] >> (7 - (x & 7))) & 1 ? colour : BLACK;
}

// Counts the pixels of `colour` in the rectangle (inclusive).
int count(int colour, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += getpixel(x, y) == colour;
  return n;
}

int count_all(int colour) { return count(colour, 0, 0, getmaxx(), getmaxy()); }

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override { reset_graphics(); }
};

TEST_F(Graphics, InitgraphOpensTheHostWithDefaults) {
  HeadlessHost& h = use_headless_host();
  putpixel(3, 3, RED);  // left over from before
  int driver = DETECT, mode = 0;
  initgraph(driver, mode, "\\tc\\bgi");
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_TRUE(graphics_open());
  EXPECT_TRUE(h.is_open());
  EXPECT_EQ(driver, VGA);
  EXPECT_EQ(mode, VGAHI);
  EXPECT_EQ(count_all(BLACK), 640 * 480);
  EXPECT_EQ(getmaxx(), 639);
  EXPECT_EQ(getmaxy(), 479);
  EXPECT_EQ(getmaxcolor(), 15);
  EXPECT_EQ(getcolor(), WHITE);
  EXPECT_EQ(getx(), 0);
  EXPECT_EQ(gety(), 0);
  // Default fill: solid WHITE; default line: solid, one pixel.
  const int box[8] = {10, 10, 20, 10, 20, 20, 10, 20};
  fillpoly(4, box);
  EXPECT_EQ(count(WHITE, 10, 10, 20, 20), 11 * 11);
  line(30, 30, 40, 30);
  EXPECT_EQ(count(WHITE, 30, 29, 40, 31), 11);

  closegraph();
  restorecrtmode();
  EXPECT_FALSE(graphics_open());
  EXPECT_FALSE(h.is_open());
}

TEST_F(Graphics, InitgraphWithoutADisplayFailsAndStaysClosed) {
  HeadlessHost& h = use_headless_host();
  h.set_display_available(false);
  int driver = DETECT, mode = 0;
  initgraph(driver, mode, "");
  EXPECT_FALSE(graphics_open());
  const int code = graphresult();
  EXPECT_EQ(code, grNotDetected);
  EXPECT_STREQ(grapherrormsg(code), "Graphics hardware not detected");
  EXPECT_EQ(graphresult(), grOk) << "the query clears the error";
}

TEST_F(Graphics, GraphresultIsClearedByTheQuery) {
  EXPECT_EQ(graphresult(), grOk);
  set_graph_error(grFontNotFound);
  EXPECT_EQ(graphresult(), grFontNotFound);
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_STREQ(grapherrormsg(grOk), "No error");
  EXPECT_STREQ(grapherrormsg(grFontNotFound), "Font file not found");
  EXPECT_STREQ(grapherrormsg(grNotDetected), "Graphics hardware not detected");
}

TEST_F(Graphics, ResetGraphicsRestoresTheDefaults) {
  setcolor(RED);
  moveto(5, 6);
  setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
  setfillstyle(LTBKSLASH_FILL, BLUE);
  putpixel(1, 1, YELLOW);
  set_graph_error(grFontNotFound);
  reset_graphics();
  EXPECT_FALSE(graphics_open());
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_EQ(getpixel(1, 1), BLACK);
  EXPECT_EQ(getcolor(), WHITE);
  EXPECT_EQ(getx(), 0);
  line(10, 10, 20, 10);
  EXPECT_EQ(count(WHITE, 10, 9, 20, 11), 11) << "solid, one pixel wide";
}

TEST_F(Graphics, CleardeviceBlanksAndHomesThePosition) {
  putpixel(639, 479, WHITE);
  moveto(100, 200);
  cleardevice();
  EXPECT_EQ(count_all(BLACK), 640 * 480);
  EXPECT_EQ(getx(), 0);
  EXPECT_EQ(gety(), 0);
}

TEST_F(Graphics, PixelsOutsideTheScreenAreIgnored) {
  putpixel(-1, 0, WHITE);
  putpixel(0, -1, WHITE);
  putpixel(640, 0, WHITE);
  putpixel(0, 480, WHITE);
  EXPECT_EQ(count_all(BLACK), 640 * 480);
  EXPECT_EQ(getpixel(-1, -1), 0);
  EXPECT_EQ(getpixel(640, 480), 0);
  putpixel(639, 479, LIGHTRED);
  EXPECT_EQ(getpixel(639, 479), LIGHTRED);
}

TEST_F(Graphics, LinetoAndLinerelMoveTheCurrentPositionLineDoesNot) {
  moveto(10, 10);
  lineto(20, 10);
  EXPECT_EQ(getx(), 20);
  EXPECT_EQ(gety(), 10);
  linerel(0, 5);
  EXPECT_EQ(getx(), 20);
  EXPECT_EQ(gety(), 15);
  line(100, 100, 110, 110);
  EXPECT_EQ(getx(), 20);
  EXPECT_EQ(count(WHITE, 10, 10, 20, 10), 11);
  EXPECT_EQ(count(WHITE, 20, 10, 20, 15), 6);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(getpixel(100 + i, 100 + i), WHITE);
}

// Lines include both ends, in every direction.
TEST_F(Graphics, LinesHitBothEndpointsExactly) {
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {{10, 10, 50, 23},     {50, 23, 10, 10},   {100, 5, 93, 60},
                        {200, 200, 200, 200}, {300, 50, 250, 50}, {400, 90, 400, 40}};
  for (const Case& c : cases) {
    cleardevice();
    line(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(getpixel(c.x0, c.y0), WHITE) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
    EXPECT_EQ(getpixel(c.x1, c.y1), WHITE) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
    const int steps = std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0));
    EXPECT_EQ(count_all(WHITE), steps + 1) << "one pixel per step of the major axis";
  }
}

TEST_F(Graphics, DottedLinesDrawTwoOnTwoOff) {
  setlinestyle(DOTTED_LINE, 0, NORM_WIDTH);
  line(10, 10, 41, 10);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(getpixel(10 + i, 10), (i % 4) < 2 ? WHITE : BLACK) << "pixel " << i;
  line(100, 100, 100, 107);  // vertical: the pattern runs along y
  for (int i = 0; i < 8; ++i) EXPECT_EQ(getpixel(100, 100 + i), (i % 4) < 2 ? WHITE : BLACK);
  line(200, 200, 207, 203);  // the pattern counts steps of the major axis
  EXPECT_EQ(count(WHITE, 200, 200, 207, 203), 4);
  EXPECT_EQ(getpixel(200, 200), WHITE);
  EXPECT_EQ(getpixel(207, 203), BLACK) << "step 7 falls in a gap";
}

TEST_F(Graphics, ThickLinesAreThreePixelsWide) {
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  line(10, 20, 30, 20);  // horizontal: rows 19..21
  EXPECT_EQ(count(WHITE, 0, 0, 639, 479), 3 * 21);
  EXPECT_EQ(count(WHITE, 10, 19, 30, 21), 3 * 21);
  line(100, 50, 100, 60);  // vertical: columns 99..101
  EXPECT_EQ(count(WHITE, 99, 50, 101, 60), 3 * 11);
  EXPECT_EQ(getpixel(98, 55), BLACK);
  EXPECT_EQ(getpixel(102, 55), BLACK);
  cleardevice();
  line(200, 200, 210, 205);  // closer to horizontal: copies above and below
  for (int x = 200; x <= 210; ++x) EXPECT_EQ(count(WHITE, x, 190, x, 220), 3) << "column " << x;
}

TEST_F(Graphics, DottedThickRectangleLikeTheLogoFrame) {
  setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
  setcolor(YELLOW);
  rectangle(1, 1, 638, 478);
  for (int i = 0; i < 16; ++i) {
    const int want = (i % 4) < 2 ? YELLOW : BLACK;
    for (int y = 0; y <= 2; ++y) EXPECT_EQ(getpixel(1 + i, y), want) << "top edge " << i;
    for (int x = 0; x <= 2; ++x) EXPECT_EQ(getpixel(x, 1 + i), want) << "left edge " << i;
  }
  EXPECT_EQ(count(YELLOW, 3, 3, 636, 476), 0) << "nothing inside the band";
  moveto(120, 170);
  lineto(500, 170);
  EXPECT_EQ(getpixel(120, 169), YELLOW);
  EXPECT_EQ(getpixel(121, 171), YELLOW);
  EXPECT_EQ(getpixel(122, 170), BLACK);
}

// drwsqr(x, y, 11, BLUE, 0): a 12x12 box, outline in the drawing colour.
TEST_F(Graphics, FillpolyOfARectangleCoversExactlyItsPixels) {
  const int x = 100, y = 50, sz = 11;
  setcolor(WHITE);
  setfillstyle(SOLID_FILL, BLUE);
  const int box[8] = {x, y, x + sz, y, x + sz, y + sz, x, y + sz};
  fillpoly(4, box);
  for (int py = y - 1; py <= y + sz + 1; ++py) {
    for (int px = x - 1; px <= x + sz + 1; ++px) {
      const bool outside = px < x || px > x + sz || py < y || py > y + sz;
      const bool edge = px == x || px == x + sz || py == y || py == y + sz;
      const int want = outside ? BLACK : edge ? WHITE : BLUE;
      EXPECT_EQ(getpixel(px, py), want) << px << "," << py;
    }
  }
}

TEST_F(Graphics, FillpolyFillBelowAnOutlineColourLeavesNoGap) {
  // The title bar over the body: both outlined WHITE, no BLACK pixel left.
  setcolor(WHITE);
  setfillstyle(SOLID_FILL, LIGHTBLUE);
  const int body[8] = {119, 139, 519, 139, 519, 339, 119, 339};
  fillpoly(4, body);
  setfillstyle(SOLID_FILL, BLUE);
  const int bar[8] = {119, 139, 519, 139, 519, 154, 119, 154};
  fillpoly(4, bar);
  EXPECT_EQ(count(BLACK, 119, 139, 519, 339), 0);
  EXPECT_EQ(count(BLUE, 120, 140, 518, 153), 399 * 14);
  EXPECT_EQ(count(WHITE, 120, 154, 518, 154), 399);
  EXPECT_EQ(count(LIGHTBLUE, 120, 155, 518, 338), 399 * 184);
}

TEST_F(Graphics, FillpolyOfAStarFillsInsideItsOutline) {
  static const int star[20] = {0,  31, 33, 31, 43, 0,  53, 31, 86, 31,
                               62, 50, 70, 81, 43, 62, 16, 81, 27, 50};
  int p[20];
  for (int i = 0; i < 10; ++i) {
    p[2 * i] = star[2 * i] + 300;
    p[2 * i + 1] = star[2 * i + 1] + 200;
  }
  setcolor(RED);
  setfillstyle(SOLID_FILL, GREEN);
  fillpoly(10, p);
  EXPECT_EQ(getpixel(343, 240), GREEN) << "the middle";
  EXPECT_EQ(getpixel(343, 200), RED) << "the top tip";
  EXPECT_EQ(getpixel(343, 225), GREEN);
  EXPECT_EQ(getpixel(343, 275), BLACK) << "between the lower tips";
  EXPECT_EQ(getpixel(300, 231), RED) << "the left tip";
  EXPECT_EQ(count(GREEN, 0, 0, 299, 479) + count(GREEN, 387, 0, 639, 479), 0);
  EXPECT_EQ(count(GREEN, 0, 0, 639, 199) + count(GREEN, 0, 282, 639, 479), 0);
}

TEST_F(Graphics, DrawpolyIsOpen) {
  // The button face: top, right and bottom edges, no left edge.
  setcolor(YELLOW);
  const int face[8] = {200, 90, 284, 90, 284, 111, 200, 111};
  drawpoly(4, face);
  EXPECT_EQ(count(YELLOW, 200, 90, 284, 90), 85);
  EXPECT_EQ(count(YELLOW, 284, 90, 284, 111), 22);
  EXPECT_EQ(count(YELLOW, 200, 111, 284, 111), 85);
  EXPECT_EQ(count(YELLOW, 200, 91, 200, 110), 0) << "no closing edge";
  EXPECT_EQ(count(YELLOW, 201, 91, 283, 110), 0) << "nothing filled";
}

TEST_F(Graphics, LightBackslashFillFollowsThePatternByScreenPosition) {
  setcolor(WHITE);
  setfillstyle(LTBKSLASH_FILL, LIGHTBLUE);
  const int box[8] = {13, 21, 77, 21, 77, 60, 13, 60};
  fillpoly(4, box);
  for (int y = 22; y < 60; ++y)
    for (int x = 14; x < 77; ++x)
      ASSERT_EQ(getpixel(x, y), pattern_colour(x, y, LIGHTBLUE)) << x << "," << y;
  EXPECT_EQ(getpixel(13, 40), WHITE);
  // The same pattern wherever it is filled from.
  setfillstyle(LTBKSLASH_FILL, GREEN);
  floodfill(40, 40, WHITE);
  for (int y = 22; y < 60; ++y)
    for (int x = 14; x < 77; ++x) ASSERT_EQ(getpixel(x, y), pattern_colour(x, y, GREEN));
}

TEST_F(Graphics, FloodfillStopsAtTheBorderColour) {
  setcolor(WHITE);
  rectangle(100, 100, 200, 150);
  putpixel(50, 50, YELLOW);  // outside: untouched
  putpixel(150, 120, CYAN);  // inside, not the border: filled over
  setfillstyle(SOLID_FILL, RED);
  floodfill(150, 125, WHITE);
  EXPECT_EQ(count(RED, 101, 101, 199, 149), 99 * 49);
  EXPECT_EQ(count(WHITE, 100, 100, 200, 150), 2 * 101 + 2 * 49);
  EXPECT_EQ(count_all(RED), 99 * 49);
  EXPECT_EQ(getpixel(50, 50), YELLOW);
  // A seed on the border fills nothing.
  setfillstyle(SOLID_FILL, GREEN);
  floodfill(100, 120, WHITE);
  EXPECT_EQ(count_all(GREEN), 0);
}

TEST_F(Graphics, FloodfillIsFourConnected) {
  // A diagonal WHITE line of single pixels is a closed border for 4-connected
  // filling.
  setcolor(WHITE);
  line(0, 100, 100, 0);
  setfillstyle(SOLID_FILL, BLUE);
  floodfill(10, 10, WHITE);
  EXPECT_EQ(getpixel(10, 10), BLUE);
  EXPECT_EQ(getpixel(60, 60), BLACK);
  EXPECT_EQ(getpixel(99, 2), BLACK);
  EXPECT_EQ(count_all(BLUE), 100 * 101 / 2) << "the triangle above the diagonal";
}

TEST_F(Graphics, FloodfillOfTheWholeScreenWithAPattern) {
  // The logo's first step: no WHITE on screen, so everything is hatched.
  setfillstyle(SOLID_FILL, LIGHTGRAY);
  const int desk[8] = {1, 1, 640, 1, 640, 480, 1, 480};
  setcolor(DARKGRAY);
  fillpoly(4, desk);
  setfillstyle(LTBKSLASH_FILL, LIGHTBLUE);
  floodfill(5, 5, WHITE);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(getpixel(x, y), pattern_colour(x, y, LIGHTBLUE));
  // Filling the hatched screen again, where BLACK gaps and fill colour mix,
  // still reaches every pixel and ends.
  setfillstyle(SOLID_FILL, BROWN);
  floodfill(0, 0, WHITE);
  EXPECT_EQ(count_all(BROWN), 640 * 480);
}

TEST_F(Graphics, FloodfillAroundAHole) {
  setcolor(WHITE);
  rectangle(100, 100, 300, 300);
  rectangle(150, 150, 250, 250);  // the hole's border
  putpixel(200, 200, MAGENTA);    // inside the hole
  setfillstyle(LTBKSLASH_FILL, YELLOW);
  floodfill(120, 200, WHITE);
  EXPECT_EQ(count(YELLOW, 151, 151, 249, 249), 0) << "the hole stays empty";
  EXPECT_EQ(getpixel(200, 200), MAGENTA);
  for (int y = 101; y < 300; ++y)
    for (int x = 101; x < 300; ++x) {
      if (x >= 150 && x <= 250 && y >= 150 && y <= 250) continue;
      ASSERT_EQ(getpixel(x, y), pattern_colour(x, y, YELLOW)) << x << "," << y;
    }
  EXPECT_EQ(count(YELLOW, 0, 0, 639, 99), 0);
  EXPECT_EQ(count(YELLOW, 301, 0, 639, 479), 0);
}

TEST_F(Graphics, FloodfillWithTheBorderColourAsFill) {
  // The fill colour equals the border colour: the region is still filled
  // once and the fill ends.
  setcolor(RED);
  rectangle(10, 10, 60, 40);
  setfillstyle(SOLID_FILL, RED);
  floodfill(30, 20, RED);
  EXPECT_EQ(count(RED, 10, 10, 60, 40), 51 * 31);
  EXPECT_EQ(count(RED, 61, 0, 639, 479), 0);
}

// A winding region, whose fill must turn back up and down around its walls
// and meets itself round a block, fills exactly the pixels a plain
// pixel-by-pixel search of the picture reaches.
TEST_F(Graphics, FloodfillFollowsAWindingRegion) {
  setcolor(WHITE);
  rectangle(20, 20, 400, 300);
  for (int x = 40; x < 400; x += 20) {  // walls open at the bottom, then at the top
    const bool from_top = (x / 20) % 2 == 0;
    line(x, from_top ? 20 : 40, x, from_top ? 280 : 300);
  }
  rectangle(200, 100, 215, 200);  // a block the fill passes on both sides
  line(305, 150, 315, 150);
  std::vector<std::uint8_t> reached(640 * 480, 0);
  std::vector<std::pair<int, int>> todo = {{30, 30}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x < 0 || x >= 640 || y < 0 || y >= 480 || reached[y * 640 + x] || getpixel(x, y) == WHITE)
      continue;
    reached[y * 640 + x] = 1;
    todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  setfillstyle(SOLID_FILL, GREEN);
  floodfill(30, 30, WHITE);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(getpixel(x, y) == GREEN, reached[y * 640 + x] == 1) << x << "," << y;
}

// A line is clipped without moving any pixel: the clipped line draws
// exactly the on-screen pixels of the same line drawn without clipping.
TEST_F(Graphics, ClippedLinesKeepTheirPixels) {
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {{-10, 100, 10, 100},     {630, 200, 650, 200}, {300, -20, 300, 20},
                        {320, 470, 320, 500},    {-100, -37, 200, 80}, {700, 300, 500, 520},
                        {-50, 500, 100, 400},    {600, -3, 660, 40},   {-30000, 10, 30000, 470},
                        {5, -30000, 630, 30000}, {-1, -1, 640, 480},   {639, -5, 0, 484}};
  for (const Case& c : cases) {
    reset_graphics();
    line(c.x0, c.y0, c.x1, c.y1);
    // Reference: the unclipped line of the service's rule, one step at a time.
    const int dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const long long n = x_major ? std::abs(dx) : std::abs(dy);
    const long long a = x_major ? std::abs(dy) : std::abs(dx);
    std::vector<std::uint8_t> want(640 * 480, BLACK);
    for (long long i = 0; i <= n; ++i) {
      const long long q = n ? (2 * i * a + n) / (2 * n) : 0;
      const long long major = i * ((x_major ? dx : dy) < 0 ? -1 : 1);
      const long long minor = q * ((x_major ? dy : dx) < 0 ? -1 : 1);
      const long long x = c.x0 + (x_major ? major : minor);
      const long long y = c.y0 + (x_major ? minor : major);
      if (x >= 0 && x < 640 && y >= 0 && y < 480)
        want[static_cast<std::size_t>(y * 640 + x)] = WHITE;
    }
    int differing = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) differing += getpixel(x, y) != want[y * 640 + x];
    EXPECT_EQ(differing, 0) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
  }
}

TEST_F(Graphics, ClippingAtAllFourEdges) {
  line(-10, 100, 10, 100);
  EXPECT_EQ(count(WHITE, 0, 100, 10, 100), 11);
  line(630, 200, 650, 200);
  EXPECT_EQ(count(WHITE, 630, 200, 639, 200), 10);
  line(300, -20, 300, 20);
  EXPECT_EQ(count(WHITE, 300, 0, 300, 20), 21);
  line(320, 470, 320, 500);
  EXPECT_EQ(count(WHITE, 320, 470, 320, 479), 10);
  EXPECT_EQ(count_all(WHITE), 11 + 10 + 21 + 10);
}

TEST_F(Graphics, PolygonsReachingOffScreenAreClipped) {
  // The growing square of the start-up animation from its sixth step on.
  setcolor(RED);
  setfillstyle(SOLID_FILL, DARKGRAY);
  const int square[8] = {0, -80, 640, -80, 640, 560, 0, 560};
  fillpoly(4, square);
  EXPECT_EQ(count(RED, 0, 0, 0, 479), 480) << "the left edge is on screen";
  EXPECT_EQ(count(DARKGRAY, 1, 0, 639, 479), 639 * 480);
  // drwrct(1, 1, 639, 479, LIGHTGRAY): the top and left outline show.
  setcolor(BLACK);
  setfillstyle(SOLID_FILL, LIGHTGRAY);
  const int desk[8] = {1, 1, 640, 1, 640, 480, 1, 480};
  fillpoly(4, desk);
  EXPECT_EQ(count(BLACK, 1, 1, 639, 1), 639);
  EXPECT_EQ(count(BLACK, 1, 1, 1, 479), 479);
  EXPECT_EQ(count(LIGHTGRAY, 2, 2, 639, 479), 638 * 478);
  EXPECT_EQ(count(RED, 0, 0, 0, 479), 480);
  EXPECT_EQ(count(DARKGRAY, 1, 0, 639, 0), 639);
}

TEST_F(Graphics, PolygonsFarOffScreenDrawNothing) {
  setcolor(WHITE);
  setfillstyle(SOLID_FILL, GREEN);
  const int right[8] = {700, 10, 800, 10, 800, 100, 700, 100};
  const int above[8] = {10, -300, 600, -300, 600, -1, 10, -1};
  const int huge[8] = {-32000, 32000, -31000, 32000, -31000, 32700, -32000, 32700};
  fillpoly(4, right);
  fillpoly(4, above);
  fillpoly(4, huge);
  EXPECT_EQ(count_all(BLACK), 640 * 480);
  // A triangle around the whole screen fills it.
  const int around[6] = {-2000, -2000, 5000, 240, -2000, 3000};
  fillpoly(3, around);
  EXPECT_EQ(count_all(GREEN), 640 * 480);
}

TEST_F(Graphics, ConsoleCellsSetGlyphPixelsOnly) {
  setfillstyle(SOLID_FILL, BLUE);
  const int all[8] = {0, 0, 639, 0, 639, 479, 0, 479};
  setcolor(BLUE);
  fillpoly(4, all);
  draw_console_cell(2, 3, 'A', YELLOW);
  const std::uint8_t* glyph = fonts::console_glyph('A');
  int set = 0;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 8; ++b) {
      const bool on = (glyph[r] >> (7 - b)) & 1;
      set += on;
      EXPECT_EQ(getpixel(16 + b, 48 + r), on ? YELLOW : BLUE) << b << "," << r;
    }
  EXPECT_GT(set, 10);
  EXPECT_EQ(count_all(YELLOW), set) << "nothing outside the cell";
  draw_console_cell(79, 29, 0xDB, WHITE);  // the full block, last cell
  EXPECT_EQ(getpixel(639, 479), WHITE);
  draw_console_cell(80, 0, 0xDB, WHITE);  // off screen: nothing
  EXPECT_EQ(count(WHITE, 0, 0, 639, 15), 0);
}

TEST_F(Graphics, ConsoleFontHasRealDoubleBoxLines) {
  // 0xBA: two vertical lines through every row; 0xCD: two full rows with a
  // gap; 0xCA: the upper row broken in the middle, the lower row whole.
  const std::uint8_t* ba = fonts::console_glyph(0xBA);
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(ba[r], ba[0]) << "row " << r;
  }
  EXPECT_EQ(std::popcount(ba[0]), 4) << "two lines, two pixels each";
  const std::uint8_t* cd = fonts::console_glyph(0xCD);
  std::vector<int> full_rows;
  for (int r = 0; r < 16; ++r)
    if (cd[r] == 0xFF)
      full_rows.push_back(r);
    else
      EXPECT_EQ(cd[r], 0) << "row " << r;
  ASSERT_EQ(full_rows.size(), 2u);
  EXPECT_GE(full_rows[1] - full_rows[0], 2) << "a gap between the lines";
  const std::uint8_t* ca = fonts::console_glyph(0xCA);
  EXPECT_EQ(ca[0], ba[0]) << "the verticals above";
  EXPECT_EQ(ca[15], 0) << "nothing below";
  EXPECT_EQ(ca[full_rows[1]], 0xFF) << "the lower line is whole";
  EXPECT_NE(ca[full_rows[0]], 0xFF) << "the upper line is broken";
}

}  // namespace
}  // namespace orb
