// The mouse object, the painters and the plain window: layout, text rules,
// painting, the modal wait, maximize and restore, and the text fallback.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/mousedrv.h"
#include "screen_fixture.h"
#include "toolkit/winclass.h"

namespace orb {
namespace {

// The defaulted equality lets whole lists of pixels be compared, or printed as a mismatch, in one
// expectation.
struct Pixel {
  int x, y;
  bool operator==(const Pixel&) const = default;
};

class WinTest : public ScreenTest {};

// The scan goes row by row from the top left, so two screens with the same lit pixels give equal
// lists, whatever order they were painted in.
std::vector<Pixel> pixels_of(int colour) {
  std::vector<Pixel> lit;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (getpixel(x, y) == colour) lit.push_back({x, y});
    }
  }
  return lit;
}

// The pixels of colour `colour` that `paint` puts on a cleared screen.
std::vector<Pixel> drawn_by(const std::function<void()>& paint, int colour) {
  // This destroys what is on the screen. A test that needs an earlier picture must copy it with
  // screen() first or paint it again afterwards.
  cleardevice();
  paint();
  return pixels_of(colour);
}

// --------------------------------------------------------------- mouse ---

TEST_F(WinTest, MousePointerFollowsTheDriverCounter) {
  m.initmouse();
  EXPECT_FALSE(mouse_pointer_visible()) << "hidden after a reset";
  m.showmouseptr();
  EXPECT_TRUE(mouse_pointer_visible());
  m.showmouseptr();
  m.hidemouseptr();
  EXPECT_FALSE(mouse_pointer_visible()) << "a show while visible changes nothing";
  // The pointer starts hidden here, one show short of visible. Show, hide, hide and show leave it
  // one short again, and the next show brings it back.
  m.showmouseptr();
  m.hidemouseptr();
  m.hidemouseptr();
  m.showmouseptr();
  EXPECT_FALSE(mouse_pointer_visible()) << "two hides need two shows";
  m.showmouseptr();
  EXPECT_TRUE(mouse_pointer_visible());
  // The last call was a show, function 1. The other input registers keep their zeros because a
  // call sets only ax and the answers go to a separate set.
  EXPECT_EQ(m.i.ax, 1);
  EXPECT_EQ(m.i.bx, 0);
  EXPECT_EQ(m.i.cx, 0);
  EXPECT_EQ(m.i.dx, 0);
}

TEST_F(WinTest, MousePositionIsReadAtTheCall) {
  // Both events are queued before the first read, so the reads below have to find them one after
  // the other and not just the final state.
  host->press(10, 20).release(30, 40);
  int button = 0, x = 0, y = 0;
  m.getmousepos(button, x, y);
  EXPECT_EQ((button & 1), 1);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // The press stays in view for the rest of the round's reads, read or not;
  // then the release comes, where it happened.
  for (int reads = 0; reads < 8 && (button & 1); ++reads) m.getmousepos(button, x, y);
  EXPECT_EQ((button & 1), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
}

// ------------------------------------------------------------ painters ---

TEST_F(WinTest, SquareBoxWithItsMark) {
  constexpr int kX = 100, kY = 100, kSide = 11;
  // Kinds 0 and 3 both expect a plain square: only 1 and 2 add a mark.
  for (int typ : {0, 1, 2, 3}) {
    cleardevice();
    // The outline and the mark take the current drawing colour, not the colour argument, so it
    // must be set before the call.
    setcolor(WHITE);
    drwsqr(kX, kY, kSide, BLUE, typ);
    int wrong = 0;
    for (int y = kY - 2; y <= kY + kSide + 2; ++y) {
      for (int x = kX - 2; x <= kX + kSide + 2; ++x) {
        const int dx = x - kX, dy = y - kY;
        // The far edge at kSide belongs to the square, so a side of 11 covers 12 pixels. The scan
        // goes two pixels further to catch paint outside it.
        const bool outside = dx < 0 || dy < 0 || dx > kSide || dy > kSide;
        const bool edge = dx == 0 || dy == 0 || dx == kSide || dy == kSide;
        const bool cross = typ == 1 && (dx == dy || dx == kSide - dy);
        const bool bar = typ == 2 && dy == kSide - 2 && dx >= 2 && dx <= kSide - 2;
        const int want = outside ? BLACK : edge || cross || bar ? WHITE : BLUE;
        // Wrong pixels past the third are counted but not reported, which keeps a broken shape
        // from flooding the log.
        if (getpixel(x, y) != want && ++wrong <= 3) {
          ADD_FAILURE() << "typ " << typ << " pixel (" << dx << ", " << dy << ") is "
                        << getpixel(x, y) << ", expected " << want;
        }
      }
    }
  }
  const int square[] = {300, 300, 310, 300, 310, 310, 300, 310};
  // No fill style is set before this polygon, so its inside shows whichever one drwsqr left
  // behind.
  fillpoly(4, square);
  EXPECT_EQ(getpixel(305, 305), BLUE) << "leaves the fill in its colour";
}

TEST_F(WinTest, ScreenSizedRectangleIsClipped) {
  setcolor(WHITE);
  // The last two sizes are a width and a height, so the far corner is (640, 480), one pixel beyond
  // the screen. Only the top and left edges are therefore visible.
  drwrct(1, 1, 639, 479, LIGHTGRAY);
  EXPECT_EQ(getpixel(0, 0), BLACK);
  EXPECT_EQ(getpixel(0, 240), BLACK);
  EXPECT_EQ(getpixel(320, 0), BLACK);
  EXPECT_EQ(getpixel(1, 1), WHITE);
  EXPECT_EQ(getpixel(639, 1), WHITE) << "top edge";
  EXPECT_EQ(getpixel(1, 479), WHITE) << "left edge";
  EXPECT_EQ(getpixel(2, 2), LIGHTGRAY);
  EXPECT_EQ(getpixel(639, 240), LIGHTGRAY) << "right edge lies off screen";
  EXPECT_EQ(getpixel(320, 479), LIGHTGRAY) << "bottom edge lies off screen";
  EXPECT_EQ(getpixel(639, 479), LIGHTGRAY);
}

// -------------------------------------------------------------- layout ---

struct LayoutCase {
  // Expected corners and sizes after setup and one trans; nothing is painted and nothing waits.
  const char* what;
  std::function<void(win&)> setup;
  int x1, y1, x2, y2;
  int w, h, tx;
};

TEST_F(WinTest, LayoutFollowsSizeAndKind) {
  const std::string chars45(45, 'x'), chars50(50, 'x');
  const LayoutCase cases[] = {
      {"fresh", [](win&) {}, 119, 139, 519, 339, 10, 5, 0},
      {"3 characters as line 3", [](win& w) { w.stx(3, "abc"); }, 119, 139, 519, 339, 10, 7, 2},
      {"a 45-character line", [&](win& w) { w.stx(1, chars45); }, 62, 139, 576, 339, 51, 5, 0},
      {"line 15 set", [](win& w) { w.stx(15, "x"); }, 119, 89, 519, 370, 10, 19, 14},
      {"shw(25, 40)", [](win& w) { w.shw(25, 40); }, 119, 44, 519, 409, 40, 25, 0},
      {"shw(0, 30)", [](win& w) { w.shw(0, 30); }, 119, 139, 519, 339, 30, 5, 0},
      {"shw(12, 0)", [](win& w) { w.shw(12, 0); }, 119, 139, 519, 339, 10, 12, 0},
      {"shw(0, 0)", [](win& w) { w.shw(0, 0); }, 119, 139, 519, 339, 10, 0, 0},
      {"sxy(475, 150, 5, 20)", [](win& w) { w.sxy(475, 150, 5, 20); }, 475, 150, 639, 250, 20, 5,
       0},
      {"placed, taller than 5 lines, only grows", [](win& w) { w.sxy(10, 20, 8, 10); }, 10, 20, 519,
       339, 10, 8, 0},
      {"full screen", [](win& w) { w.st(1); }, 1, 1, 639, 479, 10, 5, 0},
      {"another kind keeps its corners",
       [](win& w) {
         // trans moves corners only for kinds 0, 1 and 4, so even a size that needs 405 rows
         // changes nothing here.
         w.st(2);
         w.shw(30, 60);
       },
       119, 139, 519, 339, 60, 30, 0},
      {"w grows in jumps",
       [](win& w) {
         // Eleven characters exceed w = 10 and set it to 11 + 6 = 17. Fifteen still fit, and
         // eighteen set it to 24.
         w.stx(1, std::string(11, 'a'));
         EXPECT_EQ(w.w, 17);
         w.stx(2, std::string(15, 'b'));
         EXPECT_EQ(w.w, 17);
         w.stx(3, std::string(18, 'c'));
       },
       119, 139, 519, 339, 24, 7, 2},
      {"a line number out of range still sizes", [&](win& w) { w.stx(0, chars50); }, 37, 139, 601,
       339, 56, 5, 0},
  };
  for (const LayoutCase& c : cases) {
    win w;
    c.setup(w);
    w.trans();
    EXPECT_EQ((std::vector<int>{w.x1, w.y1, w.x2, w.y2}),
              (std::vector<int>{c.x1, c.y1, c.x2, c.y2}))
        << c.what;
    EXPECT_EQ((std::vector<int>{w.w, w.h, w.tx}), (std::vector<int>{c.w, c.h, c.tx})) << c.what;
    // The polygon runs clockwise from the top left corner and must be rebuilt whenever the corners
    // change, since the body is filled from it.
    EXPECT_EQ((std::vector<int>(w.rect.begin(), w.rect.end())),
              (std::vector<int>{c.x1, c.y1, c.x2, c.y1, c.x2, c.y2, c.x1, c.y2}))
        << c.what;
  }
}

TEST_F(WinTest, FreshWindowFields) {
  win w;
  EXPECT_EQ((std::vector<int>{w.maxx, w.maxy, w.cx, w.cy}), (std::vector<int>{639, 479, 319, 239}));
  EXPECT_EQ((std::vector<int>{w.bigbk, w.titlebk, w.bigtxt}),
            (std::vector<int>{LIGHTBLUE, BLUE, WHITE}));
  EXPECT_EQ(std::string(w.t.name), "Blue");
  EXPECT_EQ(text_of(w.title), "  Untitled");
  EXPECT_EQ(w.wait, 1);
  EXPECT_EQ(w.resizeable, 0);
  EXPECT_EQ(w.type, 0);
  w.settheme(2);
  EXPECT_EQ((std::vector<int>{w.bigbk, w.titlebk, w.bigtxt}),
            (std::vector<int>{GREEN, RED, YELLOW}));
  // The index is past the end of the scheme table, so settheme uses entry 1, the one a fresh
  // window starts with.
  w.settheme(7);
  EXPECT_EQ(std::string(w.t.name), "Blue") << "an unknown scheme falls back to the default";
}

TEST_F(WinTest, LinesAndTitleKeepTheirRules) {
  win w;
  w.stx(1, "one");
  w.stx(3, "three");
  w.atx(4, "never");
  EXPECT_EQ(w.tx, 2) << "atx past the highest line does nothing";
  EXPECT_EQ(text_of(w.text[3]), "");
  w.atx(2, "two");
  EXPECT_EQ(text_of(w.text[1]), "two") << "an empty line before takes the text";
  // The 3 characters already there and 100 more make 103, of which the field keeps 79.
  w.atx(1, std::string(100, '+'));
  EXPECT_EQ(text_of(w.text[0]), "one" + std::string(76, '+')) << "cut at 79";
  EXPECT_EQ((std::vector<int>{w.tx, w.w, w.h}), (std::vector<int>{2, 10, 7}))
      << "atx changes no size";
  w.stx(16, "nowhere");
  w.stx(2, std::string(90, 'y'));
  EXPECT_EQ(text_of(w.text[1]), std::string(79, 'y'));
  // The title is cut to 28 characters before the two leading blanks are added, so 30 are stored.
  w.stl(std::string(40, 't'));
  EXPECT_EQ(text_of(w.title), "  " + std::string(28, 't')) << "room for the longest title";
}

// ------------------------------------------------------------ painting ---

TEST_F(WinTest, BodyTitleBarAndBoxes) {
  win w;
  // Without this, draw would wait for a click or a key that the empty script cannot give.
  w.setwait(0);
  w.draw();
  const struct {
    int x, y, colour;
    const char* what;
  } probes[] = {
      {118, 200, BLACK, "left of the body"},
      {119, 200, WHITE, "body outline"},
      {519, 300, WHITE, "body outline right"},
      {300, 339, WHITE, "body outline bottom"},
      {520, 300, BLACK, "right of the body"},
      {300, 300, LIGHTBLUE, "body"},
      {300, 155, LIGHTBLUE, "under the title"},
      {300, 154, WHITE, "title bar bottom"},
      {300, 150, BLUE, "title bar"},
      {123, 143, WHITE, "left box corner"},
      {126, 146, LIGHTGRAY, "left box"},
      {129, 149, WHITE, "left box corner"},
      {130, 146, BLUE, "right of the left box"},
      {492, 141, WHITE, "maximize box corner"},
      {495, 144, BLUE, "maximize box"},
      {497, 150, WHITE, "maximize bar"},
      {494, 150, WHITE, "bar start"},
      {501, 150, WHITE, "bar end"},
      {493, 150, BLUE, "before the bar"},
      {502, 150, BLUE, "after the bar"},
      {506, 141, WHITE, "close box corner"},
      {511, 146, WHITE, "cross"},
      {511, 147, WHITE, "cross"},
      {509, 146, BLUE, "close box"},
      {517, 152, WHITE, "close box corner"},
  };
  for (const auto& p : probes) EXPECT_EQ(getpixel(p.x, p.y), p.colour) << p.what;

  // The reference title is drawn on a black screen to learn its pixels. Since this wipes the
  // window, the body is painted again before they are looked up.
  const std::vector<Pixel> title = drawn_by(
      [] {
        settextstyle(SMALL_FONT, HORIZ_DIR, 5);
        setcolor(WHITE);
        outtextxy(119, 139, "  Untitled");
      },
      WHITE);
  ASSERT_FALSE(title.empty());
  cleardevice();
  w.showbody();
  for (const Pixel& p : title) ASSERT_EQ(getpixel(p.x, p.y), WHITE) << p.x << ", " << p.y;
}

TEST_F(WinTest, BodyLinesStand13PixelsApart) {
  win w;
  w.settheme(2);
  w.stx(1, "First line");
  w.stx(3, "Third line");
  w.setwait(0);
  w.draw();
  // The copy must be taken now, because drawn_by clears the screen below.
  const Framebuffer painted = screen();
  EXPECT_EQ(getcolor(), YELLOW) << "leaves the text colour";
  const int square[] = {10, 10, 20, 10, 20, 20, 10, 20};
  fillpoly(4, square);
  EXPECT_EQ(getpixel(15, 15), BLUE) << "leaves the fill of the close box";

  const std::vector<Pixel> lines = drawn_by(
      [] {
        settextstyle(SMALL_FONT, HORIZ_DIR, 6);
        setcolor(YELLOW);
        outtextxy(129, 154, "First line");
        outtextxy(129, 180, "Third line");
      },
      YELLOW);
  ASSERT_FALSE(lines.empty());
  for (const Pixel& p : lines) {
    ASSERT_EQ(painted[static_cast<std::size_t>(p.y * kScreenWidth + p.x)], YELLOW)
        << p.x << ", " << p.y;
  }
  // Each expected pixel was found lit above, so an equal count proves that no other pixel has the
  // text colour.
  int yellow = 0;
  for (const std::uint8_t c : painted) yellow += c == YELLOW;
  EXPECT_EQ(yellow, static_cast<int>(lines.size())) << "nothing else in the text colour";
}

// ------------------------------------------------------------- waiting ---

TEST_F(WinTest, ReleaseAnywhereEndsTheWait) {
  win w;
  // The press is on the body and the release outside the window. While the button is held the wait
  // goes on, which the step in between checks.
  host->press(300, 200)
      .wait(50)
      .then([&] { EXPECT_EQ(w.wait, 1) << "still waiting"; })
      .release(5, 5);
  w.draw();
  EXPECT_EQ(w.wait, 0);
  EXPECT_GE(host->now_ms(), 50u) << "ends at the release";
  EXPECT_FALSE(mouse_pointer_visible());
  w.draw();  // no longer waits: with the script empty a wait would throw
}

TEST_F(WinTest, KeyEndsTheWaitAndIsConsumed) {
  win w;
  // The extended key is two bytes. If only the first were taken, getch below would return the scan
  // code and not b.
  host->ext(key::kUp).key('b');
  w.draw();
  EXPECT_EQ(getch(), 'b') << "the extended key was read whole";
  // Unlike a click, a key leaves wait set and the pointer shown, so drawing this window again
  // would wait again.
  EXPECT_EQ(w.wait, 1);
  EXPECT_TRUE(mouse_pointer_visible());
}

TEST_F(WinTest, NoWaitReturnsOncePainted) {
  win w;
  w.setwait(0);
  w.draw();
  EXPECT_EQ(getpixel(300, 300), LIGHTBLUE);
}

TEST_F(WinTest, MaximizeBoxTogglesWhenResizeable) {
  win w;
  w.setresizeable(1);
  // The box answers for 493 < x < 506 and 139 < y < 152. Once maximized, the right edge is 639 and
  // the top is 1, so the same box is hit at (619, 7).
  host->click(499, 145)
      .wait(5)
      .then([&] {
        EXPECT_EQ(w.type, 1);
        EXPECT_EQ((std::vector<int>{w.x1, w.y1, w.x2, w.y2}), (std::vector<int>{1, 1, 639, 479}));
        EXPECT_EQ(getpixel(600, 400), LIGHTBLUE);
        EXPECT_EQ(w.wait, 1) << "keeps waiting";
      })
      .click(619, 7)
      .wait(5)
      .then([&] {
        EXPECT_EQ(w.type, 0);
        EXPECT_EQ((std::vector<int>{w.x1, w.y1, w.x2, w.y2}),
                  (std::vector<int>{119, 139, 519, 339}));
        // restore paints the whole screen LIGHTGRAY before the smaller window, so what was there
        // before maximizing does not come back.
        EXPECT_EQ(getpixel(600, 400), LIGHTGRAY);
        EXPECT_EQ(getpixel(50, 50), LIGHTGRAY);
        EXPECT_EQ(getpixel(300, 300), LIGHTBLUE);
      })
      .key(key::kEnter);
  // The checks above run inside this call, as the script plays. The closing Enter is needed
  // because toggling does not end the wait.
  w.draw();

  win fixed;
  host->click(499, 145);
  fixed.draw();
  EXPECT_EQ(fixed.type, 0);
  EXPECT_EQ(fixed.wait, 0) << "the first click closes a window that is not resizeable";
}

TEST_F(WinTest, RestoreOfAWindowNeverMaximized) {
  win w;
  // Setting the kind directly skips maximize, so no rectangle is saved and restore falls back to
  // the one the constructor stored.
  w.st(1);
  w.setresizeable(1);
  host->click(619, 7).wait(5).key(key::kEnter);
  w.draw();
  EXPECT_EQ(w.type, 0);
  EXPECT_EQ((std::vector<int>{w.x1, w.y1, w.x2, w.y2}), (std::vector<int>{119, 139, 519, 339}));
}

TEST_F(WinTest, GraphicsErrorTurnsShowIntoText) {
  const std::vector<Pixel> expected = drawn_by([] { cputs("Line oneLine three"); }, WHITE);
  fresh_screen();
  win w;
  w.stx(1, "Line one");
  w.stx(3, "Line three");
  set_graph_error(grFontNotFound);
  w.show();  // returns without waiting: the script is empty
  EXPECT_EQ(pixels_of(WHITE), expected);
  // Reading the graphics error also clears it, so this second show enters the normal wait and
  // finds the script empty.
  EXPECT_THROW(w.show(), ScriptExhausted) << "only the first show after the error falls back";
}

}  // namespace
}  // namespace orb
