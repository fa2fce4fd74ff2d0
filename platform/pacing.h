// When a back-end may draw a frame: a budget of one frame every kFrameMs
// that saves up, after a quiet spell, for kFrameBurst frames at once. A press
// first hides the pointer and then shows the pressed button, and both should
// be seen at once, also when the desktop clock's tick was drawn just before;
// a steady stream of frames is still paced at one per kFrameMs. Works on
// whatever millisecond clock the caller gives it.
#pragma once

#include <cstdint>

namespace orb {

class FramePacer {
 public:
  static constexpr int kFrameMs = 16;  // the budget a draw uses up (~60 a second)
  static constexpr int kFrameBurst = 3;

  // 0 when a draw may happen at `now_ms`, else how long until it may.
  int ms_until_due(std::uint64_t now_ms) const;
  // A frame was drawn at `now_ms`.
  void drew(std::uint64_t now_ms);

 private:
  int credit_ms(std::uint64_t now_ms) const;

  std::uint64_t last_draw_ms_ = 0;
  int credit_after_draw_ms_ = 0;  // the budget the last draw left
};

}  // namespace orb
