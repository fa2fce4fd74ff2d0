// Code page 437, the diary's and the screen's characters, against Unicode:
// the one table that typed text, the fonts and the calendar files share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orb {

// The character the screen shows for `byte` (0x01..0x1F and 0x7F are the
// screen's symbols, not control codes; 0 is U+0000).
char16_t cp437_char(std::uint8_t byte);

// The byte of `c` in code page 437, or nothing where the page lacks it.
// Control codes (below U+0020 and U+007F) have none: they are no letters.
std::optional<std::uint8_t> cp437_byte(char32_t c);

// A character that is no character: a broken UTF-8 sequence.
inline constexpr char32_t kNotAChar = 0xFFFFFFFF;

// The character that starts at `at` in UTF-8 `text`, and `at` moved past
// it; kNotAChar for a broken sequence, which is passed over one byte at a
// time.
char32_t next_utf8(std::string_view text, std::size_t& at);

}  // namespace orb
