/*
 * Works out the draw budget on demand from the last draw's time and what that draw left.
 */
#include "platform/pacing.h"

#include <algorithm>

namespace orb {

// The budget grows with time, up to kFrameBurst draws' worth.
int FramePacer::credit_ms(std::uint64_t now_ms) const {
  constexpr std::uint64_t kMostMs = kFrameBurst * kFrameMs;
  const std::uint64_t since = now_ms - last_draw_ms_;
  return static_cast<int>(
      std::min(kMostMs, static_cast<std::uint64_t>(credit_after_draw_ms_) + since));
}

int FramePacer::ms_until_due(std::uint64_t now_ms) const {
  return std::max(0, kFrameMs - credit_ms(now_ms));
}

void FramePacer::drew(std::uint64_t now_ms) {
  // Computed before last_draw_ms_ moves, since credit_ms() reads it. From a full 48 ms, draws at
  // once leave 32, 16, then 0.
  credit_after_draw_ms_ = std::max(0, credit_ms(now_ms) - kFrameMs);
  last_draw_ms_ = now_ms;
}

}  // namespace orb
