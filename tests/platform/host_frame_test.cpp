// The conversion of presented rows to ARGB, as a back-end writes them into
// its texture.
#include "platform/host_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace orb {
namespace {

TEST(FrameToArgb, EveryIndexGetsItsColourAtThePitch) {
  Framebuffer frame{};
  // Without the i / 640 term the low four bits would repeat on each 640-pixel row, as 640 * 7 =
  // 4480 is a multiple of 16, and a row read from the wrong place could pass.
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>(i * 7 + i / 640);
  const ArgbPalette palette = vga_argb_palette();
  EXPECT_EQ(palette[6], 0xFFAA5500u) << "BROWN";
  constexpr std::size_t kPitch = kScreenWidth + 16;  // a texture's rows may be padded
  constexpr std::uint32_t kUntouched = 0x12345678u;
  constexpr int kFirst = 3, kRows = 5;
  std::vector<std::uint32_t> out(kPitch * kRows, kUntouched);
  frame_rows_to_argb(frame, kFirst, kRows, palette, out.data(), kPitch);
  int wrong = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t index = frame[static_cast<std::size_t>((kFirst + row) * kScreenWidth + x)];
      // Mismatches are counted, so a broken conversion gives one failure line and not thousands.
      wrong += out[static_cast<std::size_t>(row) * kPitch + static_cast<std::size_t>(x)] !=
               palette[index & 15u];
    }
    for (std::size_t pad = kScreenWidth; pad < kPitch; ++pad)
      EXPECT_EQ(out[static_cast<std::size_t>(row) * kPitch + pad], kUntouched) << "row " << row;
  }
  EXPECT_EQ(wrong, 0);

  // One row of room for a request of two: the last screen row is valid by itself, yet it too must
  // stay unwritten.
  std::vector<std::uint32_t> none(kPitch, kUntouched);
  frame_rows_to_argb(frame, kScreenHeight - 1, 2, palette, none.data(), kPitch);
  EXPECT_EQ(none[0], kUntouched) << "rows past the screen convert nothing";
}

}  // namespace
}  // namespace orb
