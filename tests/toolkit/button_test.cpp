// The push-button: face and frame geometry, the looks of its states, the
// label position, the fixed hit area and the drawing state it leaves.
#include "toolkit/button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "tests/fresh_start.h"
#include "toolkit/winclass.h"

namespace orb {
namespace {

// Draws single buttons around one fixed centre on a plain background and compares the screen with
// a model of what each look should leave there. `expected_colour` is that model and `expect_look`
// walks it over the button and a margin, while the label tests gather BLACK pixels and compare
// their places. The screen keeps its contents between draws within a test, so a test that reads
// pixels after several draws either clears it with `fresh_screen` or relies on the new button
// covering the old one.
constexpr int kX = 320, kY = 240;
// Has to differ from BLACK, CYAN, WHITE and the face colours used here, because the tests tell the
// parts of a button apart by colour alone.
constexpr int kBackground = LIGHTGRAY;

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_screen(); }

  void fresh_screen() {
    open_screen();
    setfillstyle(SOLID_FILL, kBackground);
    // Starting at -1 puts the rectangle's corner just off the screen, so row 0 and column 0 get
    // the background too.
    drwrct(-1, -1, 642, 482, kBackground);
  }

  // Leaves the button undrawn, so a test can still change its colours before calling `draw`.
  button at_centre(std::string_view label, int state) {
    button b;
    b.setxy(kX, kY);
    b.settext(label);
    b.setstate(state);
    return b;
  }
};

struct Look {
  int state;
  int face_top, face_bottom;  // offsets of the face outline from the centre
  bool filled;                // face filled and its left edge drawn
  bool corner_lines;
};

// The colour a pixel should have: the frame, the face and their outlines,
// and the four corner lines of the highlighted look.
int expected_colour(int px, int py, int half, const Look& look, int face_colour) {
  const int dx = px - kX, dy = py - kY;
  const auto within = [](int v, int lo, int hi) { return lo <= v && v <= hi; };
  // Tested before the frame because the diagonals cross it: with half 42 and k = 2, the pixel at
  // (44, -12) is BLACK where the frame alone would be CYAN.
  if (look.corner_lines) {
    for (int k = 0; k <= 4; ++k) {
      if ((dx == -half - k || dx == half + k) && (dy == -10 - k || dy == 10 + k)) return BLACK;
    }
  }
  // The rows are not symmetric: the frame runs from 14 above the centre to 15 below it, 30 rows in
  // all.
  if (!within(dx, -half - 4, half + 4) || !within(dy, -14, 15)) return kBackground;
  if (dx == -half - 4 || dx == half + 4 || dy == -14 || dy == 15) return BLACK;
  if (!within(dx, -half, half) || !within(dy, look.face_top, look.face_bottom)) return CYAN;
  const bool top_or_bottom = dy == look.face_top || dy == look.face_bottom;
  // Top, bottom and right edges are drawn in every look, but the left edge only with a filled
  // face. An unfilled look therefore shows CYAN at dx == -half between its top and bottom rows.
  if (top_or_bottom || dx == half || (dx == -half && look.filled)) return BLACK;
  return look.filled ? face_colour : CYAN;
}

// Every pixel of the button's area and a margin around it.
void expect_look(int half, const Look& look, int face_colour, const std::string& what) {
  int wrong = 0;
  // Three pixels beyond the frame on each side, so a stray stroke outside the button also counts
  // as a difference.
  for (int py = kY - 17; py <= kY + 18; ++py) {
    for (int px = kX - half - 7; px <= kX + half + 7; ++px) {
      const int want = expected_colour(px, py, half, look, face_colour);
      // `wrong` grows only on a mismatch, and reporting stops after five so that a shifted button
      // does not flood the log.
      if (getpixel(px, py) != want && ++wrong <= 5) {
        ADD_FAILURE() << what << ": pixel (" << px - kX << ", " << py - kY
                      << ") from the centre is " << getpixel(px, py) << ", expected " << want;
      }
    }
  }
}

// Label of blanks: the width rule counts characters, and no glyph hides the face.
TEST_F(ButtonTest, FaceAndFrameFollowTheLabelLength) {
  const struct {
    int chars;
    int face_width;
  } cases[] = {{2, 84}, {12, 84}, {13, 112}, {16, 112}, {17, 140}, {20, 140}};
  const Look normal{0, -10, 11, true, false};
  // The screen is not cleared between cases, so widths must not shrink from one to the next. After
  // a 112-wide button, an 84-wide one would leave old frame pixels in the margin that is checked.
  for (const auto& c : cases) {
    button b = at_centre(std::string(static_cast<std::size_t>(c.chars), ' '), 0);
    b.draw();
    EXPECT_EQ(b.len, c.face_width) << c.chars << " characters";
    // The text width follows the exact length while the face grows in steps: 13 characters give 91
    // pixels of text on a face of 112.
    EXPECT_EQ(b.rlen, 7 * c.chars) << c.chars << " characters";
    expect_look(c.face_width / 2, normal, b.c1, std::to_string(c.chars) + " characters");
  }
}

TEST_F(ButtonTest, EachStateHasItsLook) {
  const struct {
    Look look;
    bool highlighted_colour;
  } cases[] = {
      {{0, -10, 11, true, false}, false},
      {{1, -10, 11, true, true}, true},
      {{-1, -8, 13, true, false}, true},
      {{2, -10, 11, false, false}, true},
  };
  for (const auto& c : cases) {
    fresh_screen();
    button b = at_centre("    ", c.look.state);
    b.setcols(GREEN, MAGENTA);
    b.draw();
    // `setcols` takes the highlighted colour first, so GREEN is `c2` and MAGENTA is `c1`. State 2
    // has no filled face, so the colour passed for it is not used.
    expect_look(42, c.look, c.highlighted_colour ? GREEN : MAGENTA,
                "state " + std::to_string(c.look.state));
  }
}

struct Pixel {
  int x, y;
  bool operator==(const Pixel&) const = default;
};

// The BLACK pixels strictly inside the face rows [top, bottom].
std::vector<Pixel> label_pixels(int half, int top, int bottom) {
  std::vector<Pixel> lit;
  for (int py = top; py <= bottom; ++py) {
    for (int px = kX - half + 1; px < kX + half; ++px) {
      if (getpixel(px, py) == BLACK) lit.push_back({px, py});
    }
  }
  return lit;
}

TEST_F(ButtonTest, LabelStartsAtItsCellAndTheLooksMoveIt) {
  // Both offsets fit half the text width less two pixels: 2 characters give -(14 / 2) + 2 = -5,
  // and 20 give -(140 / 2) + 2 = -68.
  const struct {
    const char* label;
    int first_x;  // left edge of the label cell, from the centre
  } cases[] = {{"OK", -5}, {"IIIIIIIIIIIIIIIIIIII", -68}};
  for (const auto& c : cases) {
    fresh_screen();
    button b = at_centre(c.label, 0);
    b.draw();
    const int half = b.len / 2;
    const std::vector<Pixel> normal = label_pixels(half, kY - 9, kY + 10);
    ASSERT_FALSE(normal.empty()) << c.label;
    // One column past the scanned area, so the first label pixel replaces it.
    int leftmost = kX + half;
    for (const Pixel& p : normal) leftmost = std::min(leftmost, p.x);
    EXPECT_GE(leftmost - kX, c.first_x) << c.label;
    EXPECT_LE(leftmost - kX, c.first_x + 3) << c.label;

    // Pressed: the same label exactly two pixels lower.
    fresh_screen();
    b.setstate(-1);
    b.draw();
    std::vector<Pixel> pressed = label_pixels(half, kY - 7, kY + 12);
    // Both scans cover 20 rows in the same order, so after this shift the two lists match element
    // by element.
    for (Pixel& p : pressed) p.y -= 2;
    EXPECT_EQ(pressed, normal) << c.label;
  }
}

TEST_F(ButtonTest, HighlightedLabelIsHigherAndTaller) {
  button b = at_centre("HH", 0);
  b.draw();
  const std::vector<Pixel> normal = label_pixels(42, kY - 9, kY + 10);
  // No clearing is needed here: the highlighted look fills its face, which covers the first label
  // before the second scan.
  b.setstate(1);
  b.draw();
  const std::vector<Pixel> tall = label_pixels(42, kY - 9, kY + 10);
  ASSERT_FALSE(normal.empty());
  ASSERT_FALSE(tall.empty());
  const auto rows = [](const std::vector<Pixel>& lit) {
    int top = lit.front().y, bottom = lit.front().y;
    for (const Pixel& p : lit) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    return std::pair{top, bottom};
  };
  EXPECT_LT(rows(tall).first, rows(normal).first);
  EXPECT_GT(rows(tall).second - rows(tall).first, rows(normal).second - rows(normal).first);
}

TEST_F(ButtonTest, HitAreaIsFixedAroundTheCentre) {
  // The limits are 34 across and 11 up or down, both inclusive. They do not follow the face: x
  // offset 35 is outside even though the shortest face reaches 42.
  const struct {
    int dx, dy;
    int inside;
  } cases[] = {{34, 0, 1}, {35, 0, 0}, {-34, 0, 1}, {-35, 0, 0},
               {0, 11, 1}, {0, 12, 0}, {0, -11, 1}, {0, -12, 0}};
  for (const char* label : {"OK", "A twenty-char label."}) {
    button b = at_centre(label, 0);
    b.draw();
    for (const auto& c : cases) {
      EXPECT_EQ(b.mouseover(kX + c.dx, kY + c.dy), c.inside)
          << label << " at (" << c.dx << ", " << c.dy << ")";
    }
  }
}

TEST_F(ButtonTest, FieldsAndSetters) {
  button b;
  EXPECT_EQ(text_of(b.text), "Hello");
  EXPECT_EQ(b.x, 320);
  EXPECT_EQ(b.y, 240);
  EXPECT_EQ(b.state, 0);
  EXPECT_EQ(b.c1, RED);
  EXPECT_EQ(b.c2, YELLOW);
  b.setcols(4, 14);
  EXPECT_EQ(b.c2, 4);
  EXPECT_EQ(b.c1, 14);
  b.settext("a label of thirty characters!!");
  EXPECT_EQ(text_of(b.text), "a label of thirty ch");
}

// Later drawing relies on the state a button leaves: colour BLACK, solid
// fill in the face colour, small font size 5.
TEST_F(ButtonTest, LeavesItsDrawingState) {
  for (int state : {0, 1, -1}) {
    fresh_screen();
    button b = at_centre("OK", state);
    b.setcols(GREEN, MAGENTA);
    b.draw();
    EXPECT_EQ(getcolor(), BLACK) << "state " << state;
    const int square[] = {10, 10, 20, 10, 20, 20, 10, 20};
    // Filled without setting a fill style, so the centre pixel shows the fill that the button left
    // behind.
    fillpoly(4, square);
    EXPECT_EQ(getpixel(15, 15), state == 0 ? MAGENTA : GREEN) << "state " << state;

    setcolor(WHITE);
    outtextxy(10, 400, "Mixed Text");
    std::vector<Pixel> left;
    for (int py = 390; py < 440; ++py) {
      for (int px = 0; px < 200; ++px) {
        if (getpixel(px, py) == WHITE) left.push_back({px, py});
      }
    }
    settextstyle(SMALL_FONT, HORIZ_DIR, 5);
    outtextxy(10, 300, "Mixed Text");
    std::vector<Pixel> reference;
    for (int py = 290; py < 340; ++py) {
      for (int px = 0; px < 200; ++px) {
        // Moved down by 100 to line up with the first text, drawn at y 400 in whatever font the
        // button left.
        if (getpixel(px, py) == WHITE) reference.push_back({px, py + 100});
      }
    }
    EXPECT_EQ(left, reference) << "state " << state;
  }
}

}  // namespace
}  // namespace orb
