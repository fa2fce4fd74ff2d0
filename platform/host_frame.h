// What a back-end does with a presented frame before it reaches the screen:
// the colour indices of its rows become 32-bit ARGB pixels, written straight
// into the back-end's texture memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/framebuffer.h"

namespace orb {

// The 16 colours as opaque ARGB (0xAARRGGBB).
using ArgbPalette = std::array<std::uint32_t, 16>;
ArgbPalette vga_argb_palette();

// Converts rows [first, first + count) of `frame` into `out`, whose rows are
// `pitch_pixels` apart; out[0] receives the first pixel of row `first`.
// Rows outside the screen convert nothing. The indices' upper four bits are
// ignored.
void frame_rows_to_argb(const Framebuffer& frame, int first, int count, const ArgbPalette& palette,
                        std::uint32_t* out, std::size_t pitch_pixels);

}  // namespace orb
