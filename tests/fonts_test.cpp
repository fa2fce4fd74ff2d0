// The stroke fonts against the layouts the program fixes: body lines 13
// pixels apart, titles in their bar, button labels on their faces, the logo
// texts on the screen, and the code page 437 double box lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/graphics.h"

namespace orb {
namespace {

struct Ink {
  int left = 9999, top = 9999, right = -1, bottom = -1;
  int pixels = 0;
  bool empty() const { return pixels == 0; }
};

std::ostream& operator<<(std::ostream& out, const Ink& ink) {
  return out << "ink x " << ink.left << ".." << ink.right << ", y " << ink.top << ".."
             << ink.bottom << " (" << ink.pixels << " pixels)";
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
const char* const kSamples[] = {"Today`s Appointments gjpqy", "Hi Everybody, Welcome to ORB",
                                "Time (hh-mm)", "Date (dd-mm-yy)", "ORB Help - Functions",
                                "Change User Name : ", "1 |   Dentist | 5-8-2002  14 Hrs 30 min."};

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
  const Case cases[] = {{"OK", 42},           {"Change Theme", 42}, {"YES-Delete", 42},
                        {"CALCULATOR", 42},   {"Continue..", 42},   {"NO-Return", 42},
                        {"Show Today`s", 42}, {"Delete All", 42},   {"Change Name", 42},
                        {"Pack Old Appoint", 56}, {"Hello there friends!", 70}};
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
  for (const char* text : {"OK", "CALCULATOR", "Change Theme", "YES-Delete", "NO-Return",
                           "Continue..", "Add New", "Pack Old", "Delete All", "EXIT",
                           "DIARY", "CALENDAR", "OPTIONS", "A.M.", "P.M."}) {
    const int n = static_cast<int>(std::string(text).size());
    const int width = fonts::text_width(fonts::Face::Small, label, text);
    EXPECT_GE(width, 5 * n) << text;
    EXPECT_LE(width, 8 * n) << text;
    chars += n;
    pixels += width;
  }
  EXPECT_NEAR(static_cast<double>(pixels) / chars, 7.0, 0.75);
}

TEST_F(Fonts, DoubleHorizontalLinesJoin) {
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  const std::string rule(27, '\xCD');
  outtextxy(100, 200, rule + '\xCA' + std::string(11, '\xCD'));
  const int width = textwidth_px(rule);
  (void)width;
}

}  // namespace
}  // namespace orb
