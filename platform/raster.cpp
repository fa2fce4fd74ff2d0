#include "platform/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/arith.h"

namespace orb::raster {

namespace {

constexpr int W = kScreenWidth;
constexpr int H = kScreenHeight;

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// Pixels x0..x1 of row y (all on screen, x0 <= x1) from the pattern.
void fill_span(Framebuffer& fb, int y, int x0, int x1, const FillPattern& fill) {
  std::uint8_t* out = fb.data() + static_cast<std::ptrdiff_t>(y) * W + x0;
  // A copy of the laid-out row, also for solid fills: it beats an inlined
  // string store on spans of a few hundred bytes.
  std::memcpy(out, fill.row(y) + x0, static_cast<std::size_t>(x1 - x0 + 1));
}

// out[i] = 1 where in[i] == colour, else 0; eight pixels at a time (a byte
// of in ^ colour is zero exactly where the pixel has the colour).
void mark_colour(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t colour) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t pattern = 0x0101010101010101ULL * colour;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, in + i, 8);
    v ^= pattern;
    const std::uint64_t nonzero = (((v & kLow7) + kLow7) | v) & ~kLow7;  // bit 7 per byte
    const std::uint64_t zero = (~nonzero & ~kLow7) >> 7;                 // bit 0 per byte
    std::memcpy(out + i, &zero, 8);
  }
  for (; i < n; ++i) out[i] = in[i] == colour;
}

}  // namespace

void FillPattern::set(const std::array<std::uint8_t, 8>& bits, std::uint8_t colour) {
  colour_ = colour;
  solid_ = std::all_of(bits.begin(), bits.end(), [](std::uint8_t b) { return b == 0xFF; });
  // Each row is its eight pixels repeated: build them once, then copy.
  for (std::size_t r = 0; r < 8; ++r) {
    std::array<std::uint8_t, 8> cell{};
    for (std::size_t x = 0; x < cell.size(); ++x) cell[x] = (bits[r] >> (7 - x)) & 1 ? colour : 0;
    for (std::size_t x = 0; x < rows_[r].size(); x += cell.size())
      std::copy(cell.begin(), cell.end(), rows_[r].begin() + static_cast<std::ptrdiff_t>(x));
  }
}

// Step i of the line (0..n along the major axis) is at major0 + i and at
// minor0 + floor((2*i*a + n) / (2*n)), with n the major and a the minor
// distance: the Bresenham line, rounding halves away from the start. Clipping
// only narrows the range of i, found exactly from both axes, so the pixels
// that remain are the ones the unclipped line would set.
void line(Framebuffer& fb, int x0, int y0, int x1, int y1, std::uint8_t colour,
          std::uint16_t pattern) {
  if (std::max(x0, x1) < 0 || std::min(x0, x1) >= W || std::max(y0, y1) < 0 ||
      std::min(y0, y1) >= H)
    return;
  const int dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const std::int64_t n = x_major ? std::abs(dx) : std::abs(dy);
  const std::int64_t a = x_major ? std::abs(dy) : std::abs(dx);
  const int s_major = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int s_minor = (x_major ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
  const std::int64_t major_max = (x_major ? W : H) - 1, minor_max = (x_major ? H : W) - 1;

  std::int64_t lo = 0, hi = n;
  const bool inside =
      x0 >= 0 && x1 >= 0 && y0 >= 0 && y1 >= 0 && x0 < W && x1 < W && y0 < H && y1 < H;
  if (!inside) {
    if (s_major > 0) {
      lo = std::max(lo, -major0);
      hi = std::min(hi, major_max - major0);
    } else {
      lo = std::max(lo, major0 - major_max);
      hi = std::min(hi, major0);
    }
    // The minor offset q = floor((2ia + n) / 2n) must keep the minor axis on
    // screen: q in [q_lo, q_hi]; q grows with i.
    const std::int64_t q_lo = s_minor > 0 ? -minor0 : minor0 - minor_max;
    const std::int64_t q_hi = s_minor > 0 ? minor_max - minor0 : minor0;
    if (n == 0 || a == 0) {
      if (q_lo > 0 || q_hi < 0) return;
    } else {
      lo = std::max(lo, ceil_div(2 * n * q_lo - n, 2 * a));
      hi = std::min(hi, ceil_div(2 * n * (q_hi + 1) - n, 2 * a) - 1);
    }
  }
  if (lo > hi) return;

  const std::ptrdiff_t step_major = x_major ? s_major : s_major * W;
  const std::ptrdiff_t step_minor = x_major ? s_minor * W : s_minor;
  const std::int64_t two_n = 2 * n;
  std::int64_t rem = n, q = 0;
  if (n > 0 && lo > 0) {
    const std::int64_t num = 2 * lo * a + n;
    q = num / two_n;
    rem = num - q * two_n;
  }
  std::ptrdiff_t at =
      (major0 + s_major * lo) * (x_major ? 1 : W) + (minor0 + s_minor * q) * (x_major ? W : 1);
  std::uint8_t* pixels = fb.data();
  if (pattern == kSolidLine && a == 0 && x_major) {  // a horizontal run
    const std::ptrdiff_t first = s_major > 0 ? at : at - (hi - lo);
    std::memset(pixels + first, colour, static_cast<std::size_t>(hi - lo + 1));
    return;
  }
  for (std::int64_t i = lo;; ++i) {
    if ((pattern >> (15 - (i & 15))) & 1) pixels[at] = colour;
    if (i == hi) break;
    at += step_major;
    rem += 2 * a;
    if (rem >= two_n) {
      rem -= two_n;
      at += step_minor;
    }
  }
}

void thick_line(Framebuffer& fb, int x0, int y0, int x1, int y1, std::uint8_t colour,
                std::uint16_t pattern) {
  if (std::abs(x1 - x0) >= std::abs(y1 - y0)) {
    for (int d = -1; d <= 1; ++d) line(fb, x0, y0 + d, x1, y1 + d, colour, pattern);
  } else {
    for (int d = -1; d <= 1; ++d) line(fb, x0 + d, y0, x1 + d, y1, colour, pattern);
  }
}

namespace {

// Polygons of the program have a handful of corners: their edges and row
// crossings fit on the stack; larger ones take `heap`.
constexpr int kInlineItems = 32;

template <class T>
T* room_for(int n, T (&inline_items)[kInlineItems], std::vector<T>& heap) {
  if (n <= kInlineItems) return inline_items;
  heap.resize(static_cast<std::size_t>(n));
  return heap.data();
}

}  // namespace

void fill_polygon(Framebuffer& fb, int count, const int* points, const FillPattern& fill) {
  if (count < 3) return;
  // The edges that are not level, top end first.
  struct Edge {
    std::int64_t x_top, y_top, y_bottom, dx, dy;  // dy > 0
  };
  Edge inline_edges[kInlineItems];
  std::vector<Edge> many;
  Edge* edges = room_for(count, inline_edges, many);
  int n_edges = 0;
  std::int64_t top = points[1], bottom = points[1];
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    std::int64_t xa = points[2 * i], ya = points[2 * i + 1];
    std::int64_t xb = points[2 * j], yb = points[2 * j + 1];
    top = std::min(top, ya);
    bottom = std::max(bottom, ya);
    if (ya == yb) continue;
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    edges[n_edges++] = {xa, ya, yb, xb - xa, yb - ya};
  }
  // Rows `bottom` and below meet no edge over [y_top, y_bottom).
  const std::int64_t y_first = std::max<std::int64_t>(top, 0);
  const std::int64_t y_last = std::min<std::int64_t>(bottom - 1, H - 1);

  struct Crossing {
    std::int64_t from, to;  // the first pixel at or right of it, the last at or left of it
    double at;              // for sorting
  };
  Crossing inline_crossings[kInlineItems];
  std::vector<Crossing> many_crossings;
  Crossing* crossings = room_for(n_edges, inline_crossings, many_crossings);
  for (std::int64_t y = y_first; y <= y_last; ++y) {
    int m = 0;
    for (int e = 0; e < n_edges; ++e) {
      const Edge& edge = edges[e];
      if (y < edge.y_top || y >= edge.y_bottom) continue;
      Crossing c;
      if (edge.dx == 0) {  // an upright edge: no division
        c = {edge.x_top, edge.x_top, static_cast<double>(edge.x_top)};
      } else {  // the crossing is exactly num / dy
        const std::int64_t num = edge.x_top * edge.dy + (y - edge.y_top) * edge.dx;
        c = {ceil_div(num, edge.dy), floor_div(num, edge.dy),
             static_cast<double>(num) / static_cast<double>(edge.dy)};
      }
      int k = m++;  // insertion: few crossings per row
      while (k > 0 && crossings[k - 1].at > c.at) {
        crossings[k] = crossings[k - 1];
        --k;
      }
      crossings[k] = c;
    }
    for (int k = 0; k + 1 < m; k += 2) {
      const std::int64_t l = std::max<std::int64_t>(crossings[k].from, 0);
      const std::int64_t r = std::min<std::int64_t>(crossings[k + 1].to, W - 1);
      if (l <= r)
        fill_span(fb, static_cast<int>(y), static_cast<int>(l), static_cast<int>(r), fill);
    }
  }
}

void flood_fill(Framebuffer& fb, int x, int y, std::uint8_t border, const FillPattern& fill) {
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  const std::uint8_t* pixels = fb.data();
  if (pixels[y * W + x] == border) return;

  // 1: a border pixel or one already filled; 0: still to fill. Bytes, so
  // that runs are found with memchr.
  static thread_local std::vector<std::uint8_t> taken(static_cast<std::size_t>(W) * H);
  mark_colour(pixels, taken.data(), taken.size(), border);

  struct Seed {
    std::int16_t x, y;
  };
  static thread_local std::vector<Seed> stack;
  stack.clear();
  stack.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});

  // Pushes the first pixel of every open run of row `ny` within l..r.
  auto seed_row = [](std::uint8_t* row, int ny, int l, int r) {
    int at = l;
    while (at <= r) {
      const void* open = std::memchr(row + at, 0, static_cast<std::size_t>(r - at + 1));
      if (open == nullptr) return;
      at = static_cast<int>(static_cast<const std::uint8_t*>(open) - row);
      stack.push_back({static_cast<std::int16_t>(at), static_cast<std::int16_t>(ny)});
      const void* shut = std::memchr(row + at, 1, static_cast<std::size_t>(r - at + 1));
      if (shut == nullptr) return;
      at = static_cast<int>(static_cast<const std::uint8_t*>(shut) - row) + 1;
    }
  };

  while (!stack.empty()) {
    const Seed seed = stack.back();
    stack.pop_back();
    std::uint8_t* row = taken.data() + static_cast<std::ptrdiff_t>(seed.y) * W;
    if (row[seed.x]) continue;
    int l = seed.x;
    while (l > 0 && !row[l - 1]) --l;
    const void* shut = std::memchr(row + seed.x, 1, static_cast<std::size_t>(W - seed.x));
    const int r = shut ? static_cast<int>(static_cast<const std::uint8_t*>(shut) - row) - 1 : W - 1;
    std::memset(row + l, 1, static_cast<std::size_t>(r - l + 1));
    fill_span(fb, seed.y, l, r, fill);
    if (seed.y > 0) seed_row(row - W, seed.y - 1, l, r);
    if (seed.y + 1 < H) seed_row(row + W, seed.y + 1, l, r);
  }
}

}  // namespace orb::raster
