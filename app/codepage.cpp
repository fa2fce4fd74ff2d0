#include "app/codepage.h"

#include <array>
#include <cstdint>

#include "platform/codepage.h"

namespace orb {

namespace {

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x20D0 && c <= 0x20FF);
}

// The letters of code page 437 that Unicode also writes as a letter and a
// combining mark: NFC composes them, and a decomposed "e" and acute accent
// is the diary's "é" as a composed one is.
struct Composition {
  char16_t base, mark, letter;
};
constexpr std::array<Composition, 31> kCompositions = {{
    {0x0043, 0x0327, 0x00C7}, {0x0075, 0x0308, 0x00FC}, {0x0065, 0x0301, 0x00E9},
    {0x0061, 0x0302, 0x00E2}, {0x0061, 0x0308, 0x00E4}, {0x0061, 0x0300, 0x00E0},
    {0x0061, 0x030A, 0x00E5}, {0x0063, 0x0327, 0x00E7}, {0x0065, 0x0302, 0x00EA},
    {0x0065, 0x0308, 0x00EB}, {0x0065, 0x0300, 0x00E8}, {0x0069, 0x0308, 0x00EF},
    {0x0069, 0x0302, 0x00EE}, {0x0069, 0x0300, 0x00EC}, {0x0041, 0x0308, 0x00C4},
    {0x0041, 0x030A, 0x00C5}, {0x0045, 0x0301, 0x00C9}, {0x006F, 0x0302, 0x00F4},
    {0x006F, 0x0308, 0x00F6}, {0x006F, 0x0300, 0x00F2}, {0x0075, 0x0302, 0x00FB},
    {0x0075, 0x0300, 0x00F9}, {0x0079, 0x0308, 0x00FF}, {0x004F, 0x0308, 0x00D6},
    {0x0055, 0x0308, 0x00DC}, {0x0061, 0x0301, 0x00E1}, {0x0069, 0x0301, 0x00ED},
    {0x006F, 0x0301, 0x00F3}, {0x0075, 0x0301, 0x00FA}, {0x006E, 0x0303, 0x00F1},
    {0x004E, 0x0303, 0x00D1},
}};

// The letter `base` followed by `mark` makes, or kNotAChar.
char32_t composed(char32_t base, char32_t mark) {
  for (const Composition& c : kCompositions) {
    if (c.base == base && c.mark == mark) return c.letter;
  }
  return kNotAChar;
}

char to_cp437(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return ' ';
  return static_cast<char>(cp437_byte(c).value_or('?'));
}

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char byte : text) put_utf8(out, cp437_char(static_cast<std::uint8_t>(byte)));
  return out;
}

std::string utf8_to_cp437(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t at = 0;
  char32_t last = kNotAChar;  // the character `out` ends with, while a mark may compose with it
  // A mark after the last character kept may still compose with it.
  while (at < text.size() && (out.size() < limit || last != kNotAChar)) {
    const char32_t c = next_utf8(text, at);
    if (c != kNotAChar && combining_mark(c)) {
      const char32_t letter = last == kNotAChar ? kNotAChar : composed(last, c);
      if (letter != kNotAChar) out.back() = to_cp437(letter);
      last = kNotAChar;
      continue;
    }
    if (out.size() == limit) break;
    out += c == kNotAChar ? '?' : to_cp437(c);
    last = c;
  }
  return out;
}

}  // namespace orb
