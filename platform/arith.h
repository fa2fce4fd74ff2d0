// Integer helpers the layers share.
#pragma once

#include <cstdint>

namespace orb {

// The value as the 16-bit int of the stored fields and the toolkit's
// coordinates: wraps modulo 2^16.
constexpr std::int16_t to16(int v) { return static_cast<std::int16_t>(v); }

// a / b rounded towards minus infinity, whatever the signs; b != 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0) && ((a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace orb
