// The 640x480 screen as colour indices 0..15; RGB appears only when a
// back-end presents a frame.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace orb {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

using Framebuffer = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;
using RowMask = std::bitset<kScreenHeight>;

// The standard 16-colour VGA palette as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace orb
