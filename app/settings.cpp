#include "app/settings.h"

#include <algorithm>

namespace orb {

opts ini;

namespace {

constexpr std::size_t kNameOffset = 6;
constexpr std::size_t kThemeOffset = 21;
constexpr std::size_t kCrcOffset = 23;

void put_int16(std::uint8_t* at, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFF);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

std::int16_t get_int16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

}  // namespace

std::array<std::uint8_t, kOptsBytes> encode_opts(const opts& record) {
  std::array<std::uint8_t, kOptsBytes> bytes{};
  put_int16(&bytes[0], record.start_graphic);
  put_int16(&bytes[2], record.end_graphic);
  put_int16(&bytes[4], record.rtc);
  std::transform(record.name.begin(), record.name.end(), bytes.begin() + kNameOffset,
                 [](char c) { return static_cast<std::uint8_t>(c); });
  put_int16(&bytes[kThemeOffset], record.theme);
  put_int16(&bytes[kCrcOffset], record.crc);
  return bytes;
}

opts decode_opts(std::span<const std::uint8_t, kOptsBytes> bytes) {
  opts record;
  record.start_graphic = get_int16(&bytes[0]);
  record.end_graphic = get_int16(&bytes[2]);
  record.rtc = get_int16(&bytes[4]);
  std::transform(bytes.begin() + kNameOffset, bytes.begin() + kNameOffset + kNameField,
                 record.name.begin(), [](std::uint8_t b) { return static_cast<char>(b); });
  record.theme = get_int16(&bytes[kThemeOffset]);
  record.crc = get_int16(&bytes[kCrcOffset]);
  return record;
}

int theme_index(int stored) { return stored >= 0 && stored <= 2 ? stored : 1; }

}  // namespace orb
