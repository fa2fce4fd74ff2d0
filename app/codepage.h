// Text between the diary's code page 437 and UTF-8, for the files other
// programs read and write.
#pragma once

#include <string>
#include <string_view>

namespace orb {

// Every byte as the character ORB's screen shows for it (0x01..0x1F and
// 0x7F are the screen's symbols, not control codes).
std::string cp437_to_utf8(std::string_view text);

// Characters that code page 437 lacks become "?"; line breaks and tabs
// become spaces; a combining mark composes with the letter before it where
// code page 437 has the composed letter (as NFC would) and is dropped
// otherwise; a broken UTF-8 sequence is one
// "?". At most `limit` characters are kept.
std::string utf8_to_cp437(std::string_view text, std::size_t limit);

}  // namespace orb
