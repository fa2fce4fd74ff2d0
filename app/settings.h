// The settings record: what the user chose, held in `ini` for the whole run
// and stored as the 25-byte "orb.ini"; the first-time wizard, the options
// screen and the help pages that fill and show it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orb {

inline constexpr std::size_t kNameField = 15;  // 14 characters and a zero
inline constexpr std::size_t kOptsBytes = 25;

struct opts {
  std::int16_t start_graphic = 0;
  std::int16_t end_graphic = 0;
  std::int16_t rtc = 0;
  std::array<char, kNameField> name{};
  std::int16_t theme = 0;
  std::int16_t crc = 0;
};

extern opts ini;

// The record as stored: fields in order, little-endian, no padding.
std::array<std::uint8_t, kOptsBytes> encode_opts(const opts& record);
opts decode_opts(std::span<const std::uint8_t, kOptsBytes> bytes);

// The colour scheme a stored theme paints with: 0..2 as they stand, any
// other value (a damaged or hand-written file) as scheme 1.
int theme_index(int stored);

}  // namespace orb
