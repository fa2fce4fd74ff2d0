// The settings record: what the user chose, held in `ini` for the whole run
// and stored as the 25-byte "orb.ini"; the first-time wizard, the options
// screen and the help pages that fill and show it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

  bool operator==(const opts&) const = default;
};

extern opts ini;

// The record as stored: fields in order, little-endian, no padding.
std::array<std::uint8_t, kOptsBytes> encode_opts(const opts& record);
opts decode_opts(std::span<const std::uint8_t, kOptsBytes> bytes);

// The colour scheme a stored theme paints with: 0..2 as they stand, any
// other value (a damaged or hand-written file) as scheme 1.
int theme_index(int stored);

// The checksum of a name: the characters up to the first zero (or the end of
// `name`) as signed 8-bit values, summed and multiplied by 3 in wrapping
// signed 16-bit arithmetic. Computing and checking both use it.
std::int16_t name_checksum(std::string_view name);

// The record in `decoded` (a settings file after the line-end rule), or
// nothing when it is shorter than a record, its name has no terminating zero
// or its checksum does not match.
std::optional<opts> checked_record(std::span<const std::uint8_t> decoded);

// Lines 3 to 7 of the options screen for `record`.
std::array<std::string, 5> option_lines(const opts& record);

// Loads "orb.ini"; runs the wizard and saves when it is missing or damaged.
// Needs the graphics screen open.
opts read_ini();
// The first-time wizard: asks for the name, resets every other setting in
// `ini` to its default, then repaints the desktop.
void fwiz();
// Writes `ini` to "orb.ini"; when that fails, a window says why.
void save_set();
// The options screen; saves on leaving.
void options();
// The eight help pages and the About window.
void help();

}  // namespace orb
