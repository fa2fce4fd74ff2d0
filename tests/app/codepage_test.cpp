// Names between the diary's code page 437 and the UTF-8 of calendar files.
#include "app/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace orb {
namespace {

TEST(CodepageTest, EveryByteOfANameComesBack) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string name(1, static_cast<char>(byte));
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(name), 39), name) << "byte " << byte;
  }
}

TEST(CodepageTest, ScreenSymbolsAndLetters) {
  EXPECT_EQ(cp437_to_utf8("\x01 M\x81ller \x9b\xe0\xdb\x7f"), "☺ Müller ¢α█⌂");
}

TEST(CodepageTest, FromUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Café naïve", "Caf\x82 na\x8bve"},
      {"€5 🎉 中", "?5 ? ?"},                          // letters the code page lacks
      {"e\xCC\x81t\xC3\xA9", "\x82t\x82"},            // a combining accent composes, as NFC does
      {"x\xCC\x81 \xCC\x81", "x "},                   // and is dropped where nothing composes
      {"two\nlines\tand\rtab", "two lines and tab"},  // breaks become spaces
      {"bell\x07", "bell?"},                          // a control code is no letter
      {"cut \xC3", "cut ?"},                          // a sequence cut short
      {"\xC0\xAF overlong \xE0\x80\xAF", "?? overlong ?"},
      {"\xFF\xFE", "??"},
      {"\xF4\x90\x80\x80", "?"},  // past the last character
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_cp437(c.in, 39), c.out) << c.in;
}

TEST(CodepageTest, CutToTheLimitInCharacters) {
  EXPECT_EQ(utf8_to_cp437(std::string(50, 'x'), 39), std::string(39, 'x'));
  EXPECT_EQ(utf8_to_cp437("ééé", 2), "\x82\x82");
  EXPECT_EQ(utf8_to_cp437("ae\u0301e", 2), "a\x82");  // the last letter's mark counts
  EXPECT_EQ(utf8_to_cp437("", 39), "");
}

}  // namespace
}  // namespace orb
