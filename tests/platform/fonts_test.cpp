// The stroke fonts against the layouts the program fixes: body lines 13
// pixels apart, titles in their bar, button labels on their faces, the logo
// texts on the screen, and the code page 437 double box lines.
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace orb {
namespace {

struct Ink {
  int left = 9999, top = 9999, right = -1, bottom = -1;
  int pixels = 0;
  bool empty() const { return pixels == 0; }
};

std::ostream& operator<<(std::ostream& out, const Ink& ink) {
  return out << "ink x " << ink.left << ".." << ink.right << ", y " << ink.top << ".." << ink.bottom
             << " (" << ink.pixels << " pixels)";
}

// Where pixels of `colour` are on the screen.
Ink ink_of(int colour) {
  Ink ink;
  for (int y = 0; y <= getmaxy(); ++y)
    for (int x = 0; x <= getmaxx(); ++x)
      if (getpixel(x, y) == colour) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ++ink.pixels;
      }
  return ink;
}

// Texts with capitals, ascenders and descenders, as the program shows them.
const char* const kSamples[] = {"Today`s Appointments gjpqy",
                                "Hi Everybody, Welcome to ORB",
                                "Time (hh-mm)",
                                "Date (dd-mm-yy)",
                                "ORB Help - Functions",
                                "Change User Name : ",
                                "1 |   Dentist | 5-8-2002  14 Hrs 30 min."};

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override { reset_graphics(); }
};

TEST_F(Fonts, BodyLinesThirteenPixelsApartDoNotTouch) {
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  for (const char* first : kSamples) {
    for (const char* second : kSamples) {
      cleardevice();
      setcolor(WHITE);
      outtextxy(20, 100, first);
      setcolor(YELLOW);
      outtextxy(20, 113, second);
      const Ink upper = ink_of(WHITE), lower = ink_of(YELLOW);
      ASSERT_FALSE(upper.empty());
      EXPECT_LT(upper.bottom + 1, lower.top)
          << "\"" << first << "\" over \"" << second << "\": " << upper << " / " << lower;
      EXPECT_GE(upper.top, 101) << "clear of a title bar's bottom edge at y: " << upper;
    }
  }
}

TEST_F(Fonts, ATitleStaysInsideItsBar) {
  settextstyle(SMALL_FONT, HORIZ_DIR, 5);
  for (const char* title : kSamples) {
    cleardevice();
    outtextxy(119, 139, std::string("  ") + title);
    const Ink ink = ink_of(WHITE);
    EXPECT_GE(ink.top, 140) << title << ": " << ink;
    EXPECT_LE(ink.bottom, 153) << title << ": " << ink;
  }
}

// The label of a button at (x, y) with the program's 7 pixels a character:
// R = 7 * n / 2, drawn at (x - R + 2, y - 12) on the face y-10..y+11.
TEST_F(Fonts, ButtonLabelsFitTheirFaces) {
  struct Case {
    const char* label;
    int half_face;  // L: 42, 56 or 70
  };
  const Case cases[] = {{"OK", 42},
                        {"Change Theme", 42},
                        {"YES-Delete", 42},
                        {"CALCULATOR", 42},
                        {"Continue..", 42},
                        {"NO-Return", 42},
                        {"Show Today`s", 42},
                        {"Delete All", 42},
                        {"Change Name", 42},
                        {"Pack Old Appoint", 56},
                        {"Hello there friends!", 70}};
  const int x = 320, y = 240;
  for (const Case& c : cases) {
    const int r = static_cast<int>(std::string(c.label).size()) * 7 / 2;
    struct Look {
      int mult_y, div_y, dy;
    };
    for (const Look look : {Look{2, 1, -12}, Look{9, 4, -15}, Look{2, 1, -10}}) {
      cleardevice();
      settextstyle(SMALL_FONT, HORIZ_DIR, USER_CHAR_SIZE);
      setusercharsize(5, 4, look.mult_y, look.div_y);
      outtextxy(x - r + 2, y + look.dy, c.label);
      const Ink ink = ink_of(WHITE);
      // Inside the face outline (pressed: the face is 2 pixels lower).
      const int face_top = look.dy == -10 ? y - 8 : y - 10;
      const int face_bottom = look.dy == -10 ? y + 13 : y + 11;
      EXPECT_GT(ink.left, x - c.half_face) << c.label << " " << look.mult_y << ": " << ink;
      EXPECT_LT(ink.right, x + c.half_face) << c.label << " " << look.mult_y << ": " << ink;
      EXPECT_GT(ink.top, face_top) << c.label << " " << look.mult_y << ": " << ink;
      EXPECT_LT(ink.bottom, face_bottom) << c.label << " " << look.mult_y << ": " << ink;
    }
  }
}

TEST_F(Fonts, ButtonLabelsTakeAboutSevenPixelsACharacter) {
  const fonts::TextScale label = fonts::text_scale(fonts::Face::Small, 0, 5, 4, 2, 1);
  int chars = 0, pixels = 0;
  for (const char* text :
       {"OK", "CALCULATOR", "Change Theme", "YES-Delete", "NO-Return", "Continue..", "Add New",
        "Pack Old", "Delete All", "EXIT", "DIARY", "CALENDAR", "OPTIONS", "A.M.", "P.M."}) {
    const int n = static_cast<int>(std::string(text).size());
    const int width = fonts::text_width(fonts::Face::Small, label, text);
    EXPECT_GE(width, 5 * n) << text;
    EXPECT_LE(width, 8 * n) << text;
    chars += n;
    pixels += width;
  }
  // Mixed-case labels run a little narrower than the program's reckoning,
  // so that 12 characters such as "Change Theme" stay on an 84-pixel face.
  EXPECT_NEAR(static_cast<double>(pixels) / chars, 6.75, 0.75);
}

// Pixel columns of `colour` in row y, as runs (first, last).
std::vector<std::pair<int, int>> runs_in_row(int y, int colour) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x <= getmaxx(); ++x) {
    if (getpixel(x, y) != colour) continue;
    if (!runs.empty() && runs.back().second == x - 1)
      runs.back().second = x;
    else
      runs.push_back({x, x});
  }
  return runs;
}

std::vector<int> rows_with_ink(int colour) {
  std::vector<int> rows;
  for (int y = 0; y <= getmaxy(); ++y)
    if (!runs_in_row(y, colour).empty()) rows.push_back(y);
  return rows;
}

TEST_F(Fonts, DoubleHorizontalLinesJoinIntoTwoUnbrokenLines) {
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  const std::string rule(27, '\xCD');
  outtextxy(100, 200, rule);
  const int width =
      fonts::text_width(fonts::Face::Small, fonts::text_scale(fonts::Face::Small, 6), rule);
  EXPECT_GT(width, 27 * 5);
  const std::vector<int> rows = rows_with_ink(WHITE);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_GE(rows[1] - rows[0], 2) << "a gap between the two lines";
  for (const int y : rows) {
    const auto runs = runs_in_row(y, WHITE);
    ASSERT_EQ(runs.size(), 1u) << "row " << y;
    EXPECT_EQ(runs[0].first, 100);
    EXPECT_EQ(runs[0].second, 100 + width);
  }
}

TEST_F(Fonts, TheJunctionJoinsTheRuleAndTheLineAbove) {
  // The rule of the appointment list under a header with 0xBA: the header's
  // vertical pair reaches the rule's cell, the junction's pair rises to its
  // own cell top, the lower line runs through.
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  const std::string rule = std::string(3, '\xCD') + '\xCA' + std::string(3, '\xCD');
  setcolor(YELLOW);
  outtextxy(100, 200, std::string(3, ' ') + '\xBA');
  setcolor(WHITE);
  outtextxy(100, 213, rule);
  const std::vector<int> rule_rows = rows_with_ink(WHITE);
  ASSERT_FALSE(rule_rows.empty());
  EXPECT_EQ(rule_rows.front(), 213) << "the junction starts at the top of its cell";
  const int lower = rule_rows.back();
  const auto lower_runs = runs_in_row(lower, WHITE);
  ASSERT_EQ(lower_runs.size(), 1u);
  const auto upper_runs = runs_in_row(lower - 3, WHITE);
  EXPECT_EQ(upper_runs.size(), 2u) << "the upper line is broken at the junction";
  // The header's vertical pair: columns continuous from its cell top to the
  // top of the next line's cell.
  const Ink header = ink_of(YELLOW);
  EXPECT_EQ(header.top, 200);
  EXPECT_GE(header.bottom, 212);
  EXPECT_LT(header.bottom, 213 + 3) << "it does not cross the rule";
  const auto columns = runs_in_row(205, YELLOW);
  ASSERT_EQ(columns.size(), 2u) << "a double line";
  for (int y = 200; y <= 212; ++y)
    for (const auto& c : columns) EXPECT_EQ(getpixel(c.first, y), YELLOW) << c.first << "," << y;
  // The junction's verticals are the same pair as the header's, placed one
  // cell further on (the same advance).
  const auto stubs = runs_in_row(214, WHITE);
  ASSERT_EQ(stubs.size(), 2u);
  EXPECT_EQ(stubs[0].first, columns[0].first);
  EXPECT_EQ(stubs[1].first, columns[1].first);
}

// The two large texts of the logo screen: below and right of where they are
// put, within their bounds, large, and the current position moved past them
// but still on the screen.
TEST_F(Fonts, LargeStrokeTextStaysWithinItsBounds) {
  const struct {
    const char* text;
    int font, size, x, y;
    int right, bottom;  // the ink stays left of and above these
    int least_height;
  } cases[] = {
      {"WELCOME TO", TRIPLEX_FONT, 7, 120, 100, 600, 168, 30},  // above the line under it
      {"V . A . D", GOTHIC_FONT, 10, 50, 200, 639, 479, 50},    // on the screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    cleardevice();
    moveto(c.x, c.y);
    settextstyle(c.font, HORIZ_DIR, c.size);
    outtext(c.text);
    const Ink ink = ink_of(WHITE);
    EXPECT_GE(ink.left, c.x) << ink;
    EXPECT_GE(ink.top, c.y) << ink;
    EXPECT_LT(ink.right, c.right) << ink;
    EXPECT_LT(ink.bottom, c.bottom) << ink;
    EXPECT_GT(ink.bottom - ink.top, c.least_height) << "large letters: " << ink;
    EXPECT_GT(getx(), ink.right - 10) << "outtext moved the current position";
    EXPECT_LT(getx(), 640) << "the whole text is on screen";
  }
}

TEST_F(Fonts, OuttextAdvancesByTheTextWidth) {
  for (const int font : {SMALL_FONT, TRIPLEX_FONT, GOTHIC_FONT}) {
    settextstyle(font, HORIZ_DIR, 5);
    moveto(10, 10);
    outtext("Hello");
    const int first = getx();
    outtext(", world");
    const fonts::Face face = fonts::face_for(font);
    const fonts::TextScale scale = fonts::text_scale(face, 5);
    EXPECT_EQ(first, 10 + fonts::text_width(face, scale, "Hello")) << font;
    EXPECT_EQ(getx(), first + fonts::text_width(face, scale, ", world")) << font;
    EXPECT_EQ(gety(), 10);
    moveto(0, 0);
    outtextxy(300, 300, "not moving");
    EXPECT_EQ(getx(), 0) << "outtextxy leaves the position";
  }
}

TEST_F(Fonts, OtherBytesDrawNothingAndAdvanceLikeASpace) {
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  moveto(10, 10);
  outtext(" ");
  const int space = getx() - 10;
  EXPECT_GT(space, 3);
  for (const char c : {'\x01', '\x7F', '\xFF', '\x1B'}) {
    cleardevice();
    moveto(10, 10);
    outtext(std::string(1, c));
    EXPECT_EQ(getx() - 10, space) << static_cast<int>(static_cast<unsigned char>(c));
    EXPECT_TRUE(ink_of(WHITE).empty()) << static_cast<int>(static_cast<unsigned char>(c));
  }
}

TEST_F(Fonts, SizesScaleSizeFour) {
  const std::string text = "Appointments";
  const fonts::Face small = fonts::Face::Small;
  const int base = fonts::text_width(small, fonts::text_scale(small, 4), text);
  const double factor[] = {3 / 5.0, 2 / 3.0, 3 / 4.0, 1, 4 / 3.0, 5 / 3.0, 2, 3, 4, 5};
  for (int size = 1; size <= 10; ++size) {
    const int width = fonts::text_width(small, fonts::text_scale(small, size), text);
    EXPECT_NEAR(width, base * factor[size - 1], 1.0 + size) << "size " << size;
  }
  // Size 0 is the user size relative to size 4.
  EXPECT_EQ(fonts::text_width(small, fonts::text_scale(small, 0, 2, 1, 2, 1), text),
            fonts::text_width(small, fonts::text_scale(small, 7), text));
  const fonts::TextScale tall = fonts::text_scale(small, 0, 1, 1, 3, 1);
  EXPECT_EQ(fonts::text_width(small, tall, text), base) << "x unchanged";
  EXPECT_EQ(fonts::text_height(small, tall),
            fonts::text_height(small, fonts::text_scale(small, 8)));
}

TEST_F(Fonts, UserCharSizeStretchesTheDrawing) {
  settextstyle(SMALL_FONT, HORIZ_DIR, USER_CHAR_SIZE);
  setusercharsize(1, 1, 1, 1);
  outtextxy(10, 10, "HHHH");
  const Ink plain = ink_of(WHITE);
  cleardevice();
  setusercharsize(2, 1, 3, 1);
  outtextxy(10, 10, "HHHH");
  const Ink big = ink_of(WHITE);
  EXPECT_NEAR(big.right - big.left, 2 * (plain.right - plain.left), 3);
  EXPECT_NEAR(big.bottom - big.top, 3 * (plain.bottom - plain.top), 3);
}

TEST_F(Fonts, EveryPrintableCharacterHasAGlyph) {
  for (const fonts::Face face : {fonts::Face::Small, fonts::Face::Triplex, fonts::Face::Gothic}) {
    const fonts::StrokeFont& font = fonts::stroke_font(face);
    for (int c = 33; c < 127; ++c) {
      const fonts::Glyph& g = font.glyph(static_cast<std::uint8_t>(c));
      EXPECT_GT(g.advance, 0) << static_cast<char>(c);
      EXPECT_GT(g.count, 0u) << static_cast<char>(c);
      for (const fonts::Segment& s : font.segments(g)) {
        EXPECT_GE(s.y0, 0) << static_cast<char>(c) << ": nothing above the cell";
        EXPECT_GE(s.y1, 0) << static_cast<char>(c);
      }
    }
    EXPECT_EQ(font.glyph(' ').count, 0u);
    EXPECT_GT(font.glyph(' ').advance, 0);
  }
}

// Every byte from 0x80 that a name may hold draws a picture of its own in
// each font, at the sizes the program writes names in (the input dialog, the
// list, the greeting) and in the console font: none is blank (but 0xFF, the
// no-break space) and none looks like an ASCII character, as a letter drawn
// as its base letter would.
TEST_F(Fonts, EveryCodePageLetterDrawsAGlyphOfItsOwn) {
  const struct {
    const char* what;
    int font, size;
  } styles[] = {{"small 5", SMALL_FONT, 5},
                {"small 6", SMALL_FONT, 6},
                {"triplex 7", TRIPLEX_FONT, 7},
                {"gothic 10", GOTHIC_FONT, 10}};
  constexpr int kCorner = 20, kSide = 200;
  const auto picture = [](int c) {
    cleardevice();
    outtextxy(kCorner + 20, kCorner + 20, std::string(1, static_cast<char>(c)));
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y <= getmaxy(); ++y)
      for (int x = 0; x <= getmaxx(); ++x) {
        const int p = getpixel(x, y);
        const bool inside =
            x >= kCorner && x < kCorner + kSide && y >= kCorner && y < kCorner + kSide;
        if (inside) pixels.push_back(static_cast<std::uint8_t>(p));
        EXPECT_TRUE(inside || p == BLACK) << "byte " << c << " reaches (" << x << ", " << y << ")";
      }
    return pixels;
  };
  for (const auto& style : styles) {
    SCOPED_TRACE(style.what);
    settextstyle(style.font, HORIZ_DIR, style.size);
    setcolor(WHITE);
    std::map<std::vector<std::uint8_t>, int> ascii;
    for (int c = 33; c < 127; ++c) ascii.emplace(picture(c), c);
    const std::vector<std::uint8_t> blank(kSide * kSide, BLACK);
    for (int c = 0x80; c <= 0xFF; ++c) {
      const std::vector<std::uint8_t> drawn = picture(c);
      EXPECT_EQ(drawn == blank, c == 0xFF) << "byte " << c;
      const auto same = ascii.find(drawn);
      EXPECT_TRUE(same == ascii.end())
          << "byte " << c << " draws as '" << static_cast<char>(same->second) << "'";
    }
  }
  std::map<std::vector<std::uint8_t>, int> ascii;
  for (int c = 33; c < 127; ++c)
    ascii.emplace(std::vector(fonts::console_glyph(static_cast<std::uint8_t>(c)),
                              fonts::console_glyph(static_cast<std::uint8_t>(c)) + 16),
                  c);
  for (int c = 0x80; c <= 0xFF; ++c) {
    const std::uint8_t* rows = fonts::console_glyph(static_cast<std::uint8_t>(c));
    const std::vector<std::uint8_t> glyph(rows, rows + 16);
    EXPECT_EQ(std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t r) { return r == 0; }),
              c == 0xFF)
        << "console byte " << c;
    EXPECT_EQ(ascii.count(glyph), 0u) << "console byte " << c << " draws as an ASCII character";
  }
}

TEST_F(Fonts, TextIsClippedAtTheScreenEdges) {
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 10);
  outtextxy(-60, -40, "WELCOME");
  outtextxy(500, 400, "WELCOME");
  const Ink ink = ink_of(WHITE);
  EXPECT_FALSE(ink.empty());
  EXPECT_EQ(ink.left, 0) << ink;
  EXPECT_EQ(ink.right, 639) << ink;
}

// Text is drawn from glyph images kept per scale and pen phase; they set
// exactly the pixels the glyphs' segments set as lines, at every phase, at
// scales too fine or too coarse to keep, and clipped at the screen edges.
TEST_F(Fonts, TextSetsThePixelsOfItsSegments) {
  struct Case {
    int font, size, ux, dx, uy, dy, x, y;
  };
  const Case cases[] = {
      {SMALL_FONT, 6, 1, 1, 1, 1, 2, 100},     {SMALL_FONT, 0, 5, 4, 2, 1, -7, 3},
      {TRIPLEX_FONT, 1, 1, 1, 1, 1, 600, 470}, {TRIPLEX_FONT, 10, 1, 1, 1, 1, -60, -40},
      {GOTHIC_FONT, 4, 1, 1, 1, 1, 5, 200},    {SMALL_FONT, 0, 7, 97, 1, 3, 30, 60},
      {SMALL_FONT, 0, 300, 1, 1, 1, -2000, 50}};
  std::string text;
  for (int c = 1; c < 256; ++c) text.push_back(static_cast<char>(c));
  for (const Case& c : cases) {
    reset_graphics();
    settextstyle(c.font, HORIZ_DIR, c.size);
    setusercharsize(c.ux, c.dx, c.uy, c.dy);
    outtextxy(c.x, c.y, text);
    const Framebuffer drawn = screen();

    reset_graphics();
    const fonts::Face face = fonts::face_for(c.font);
    const fonts::StrokeFont& font = fonts::stroke_font(face);
    const fonts::TextScale scale = fonts::text_scale(face, c.size, c.ux, c.dx, c.uy, c.dy);
    int pen = 0;
    for (const char ch : text) {
      const fonts::Glyph& glyph = font.glyph(static_cast<std::uint8_t>(ch));
      for (const fonts::Segment& s : font.segments(glyph))
        line(c.x + scale.x(pen + s.x0), c.y + scale.y(s.y0), c.x + scale.x(pen + s.x1),
             c.y + scale.y(s.y1));
      pen += glyph.advance;
    }
    EXPECT_TRUE(drawn == screen())
        << "font " << c.font << " size " << c.size << " at " << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace orb
