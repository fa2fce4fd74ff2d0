// Saving the screen as a PNG picture (tests, documentation, screenshots).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace orb {

// Writes `frame` in the VGA palette; false if the file cannot be written.
bool write_png(const Framebuffer& frame, const std::string& path);
// Writes the `width` x `height` part of `frame` whose top-left corner is
// (left, top); the part must lie on the screen.
bool write_png(const Framebuffer& frame, int left, int top, int width, int height,
               const std::string& path);
// Writes a `width` x `height` picture of 0xRRGGBB pixels, row by row.
bool write_rgb_png(const std::vector<std::uint32_t>& rgb, int width, int height,
                   const std::string& path);

}  // namespace orb
