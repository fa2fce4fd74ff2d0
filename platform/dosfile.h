// Bytes as the DOS run-time stores them in files: each byte 0x0A is written
// as the pair 0x0D 0x0A, and reading drops a 0x0D only where a 0x0A follows.
// The files themselves are in platform/recordfile.h.
// docs/ARCHITECTURE.md, "The data files", tells how both files use it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orb {

using Bytes = std::vector<std::uint8_t>;

// The records' 16-bit fields: signed, little-endian.
inline void put_int16(std::uint8_t* at, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFF);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

inline std::int16_t get_int16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;

Bytes dos_encode(std::span<const std::uint8_t> data);
// Encodes `data` at `out`, which has room for twice its size; returns the
// end of the stored bytes.
std::uint8_t* dos_encode_to(std::uint8_t* out, std::span<const std::uint8_t> data);
Bytes dos_decode(std::span<const std::uint8_t> stored);

// Decodes the stored bytes [in, end) into `out`, which may lie at or before
// `in` (in place): each 0x0D that a 0x0A follows is dropped; every other
// byte, a lone 0x0D too, is data. A 0x0D at the very end waits in
// `pending_cr` for the next chunk (it is data if none follows); `out` must
// lie before `in` while one waits. Returns the end of the decoded bytes.
std::uint8_t* dos_decode_chunk(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* end,
                               bool& pending_cr);

}  // namespace orb
