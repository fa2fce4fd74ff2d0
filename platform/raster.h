// Pixel primitives on a framebuffer of colour indices: clipped lines, spans
// filled with an 8x8 pattern, scanline polygon fill and span flood fill.
// Each primitive clips once to the 640x480 screen at its top; the span
// helpers below that work on clipped coordinates only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/framebuffer.h"

namespace orb::raster {

// An 8x8 fill pattern in one colour, laid out as full screen rows so that a
// span is one copy. Set bits take the fill colour, clear bits BLACK (the
// background); the pattern is anchored at the screen origin.
class FillPattern {
 public:
  constexpr FillPattern() {  // solid WHITE, built at compile time
    for (auto& r : rows_) r.fill(15);
  }
  void set(const std::array<std::uint8_t, 8>& bits, std::uint8_t colour);
  const std::uint8_t* row(int y) const { return rows_[static_cast<std::size_t>(y & 7)].data(); }
  bool solid() const { return solid_; }
  std::uint8_t colour() const { return colour_; }

 private:
  std::array<std::array<std::uint8_t, kScreenWidth>, 8> rows_{};
  bool solid_ = true;
  std::uint8_t colour_ = 15;
};

// Line pattern: bit 15 is the first pixel of a line, the pattern repeats
// every 16 pixels along the major axis and starts afresh with each line.
inline constexpr std::uint16_t kSolidLine = 0xFFFF;

// A Bresenham line from (x0, y0) to (x1, y1), both ends included, clipped
// to the screen without moving any pixel that is drawn.
void line(Framebuffer& fb, int x0, int y0, int x1, int y1, std::uint8_t colour,
          std::uint16_t pattern = kSolidLine);
// The same line three pixels wide: with copies one pixel above and below
// (lines closer to horizontal) or left and right (closer to vertical).
void thick_line(Framebuffer& fb, int x0, int y0, int x1, int y1, std::uint8_t colour,
                std::uint16_t pattern = kSolidLine);

// A run of `length` pixels along a row, from (x, y).
struct Run {
  std::int16_t x, y, length;
};

// Sets the pixels of the runs, moved by (dx, dy), that lie on the screen.
void draw_runs(Framebuffer& fb, std::span<const Run> runs, int dx, int dy, std::uint8_t colour);

// Fills the closed polygon through `count` (x, y) pairs: on each pixel row y
// the pixels from the first to the last whose centres lie between two edge
// crossings (edges taken over [top, bottom) so that vertices count once).
// An axis-aligned rectangle (x0, y0)-(x1, y1) so fills x0..x1 on rows
// y0..y1-1; its outline adds the last row.
void fill_polygon(Framebuffer& fb, int count, const int* points, const FillPattern& fill);

// Fills the 4-connected region around (x, y) that holds no pixel of colour
// `border`, bounded by the screen edges. Works on runs of pixel rows with an
// explicit stack and a bitmap of the pixels already taken, so a fill colour
// equal to a pixel still to be examined (or a pattern that leaves BLACK gaps)
// never confuses it; its time follows the region's size, not the screen's.
void flood_fill(Framebuffer& fb, int x, int y, std::uint8_t border, const FillPattern& fill);

}  // namespace orb::raster
