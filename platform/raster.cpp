#include "platform/raster.h"

#include <algorithm>
#include <bit>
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
  const auto n = static_cast<std::size_t>(x1 - x0 + 1);
  if (fill.solid())
    std::memset(out, fill.colour(), n);
  else
    std::memcpy(out, fill.row(y) + x0, n);
}

std::uint64_t repeated(std::uint8_t colour) { return 0x0101010101010101ULL * colour; }

// Sets n >= 1 pixels from `out` to the colour repeated in `colour8`, by
// stores of a fixed size that may overlap within the run: a glyph's runs are
// a few pixels long, too short to be worth a call of memset.
void set_pixels(std::uint8_t* out, int n, std::uint64_t colour8) {
  if (n >= 8) {
    for (int k = 0; k + 8 < n; k += 8) std::memcpy(out + k, &colour8, 8);
    std::memcpy(out + n - 8, &colour8, 8);
  } else if (n >= 4) {
    const auto colour4 = static_cast<std::uint32_t>(colour8);
    std::memcpy(out, &colour4, 4);
    std::memcpy(out + n - 4, &colour4, 4);
  } else if (n >= 2) {
    const auto colour2 = static_cast<std::uint16_t>(colour8);
    std::memcpy(out, &colour2, 2);
    std::memcpy(out + n - 2, &colour2, 2);
  } else {
    *out = static_cast<std::uint8_t>(colour8);
  }
}

// Pixels x0..x1 of `rows` rows from y. Whole rows of one colour lie end to
// end: one store for all of them.
void fill_rows(Framebuffer& fb, int y, int rows, int x0, int x1, const FillPattern& fill) {
  if (fill.solid() && x0 == 0 && x1 == W - 1) {
    std::memset(fb.data() + static_cast<std::ptrdiff_t>(y) * W, fill.colour(),
                static_cast<std::size_t>(rows) * W);
    return;
  }
  for (int k = 0; k < rows; ++k) fill_span(fb, y + k, x0, x1, fill);
}

// The first x in [from, to) whose pixel equals `colour`; `to` when none does.
int find_pixel(const std::uint8_t* row, int from, int to, std::uint8_t colour) {
  const void* hit = std::memchr(row + from, colour, static_cast<std::size_t>(to - from));
  return hit ? static_cast<int>(static_cast<const std::uint8_t*>(hit) - row) : to;
}

// The last x before `to` whose pixel equals `colour`; -1 when none does.
int find_pixel_before(const std::uint8_t* row, int to, std::uint8_t colour) {
  const void* hit = memrchr(row, colour, static_cast<std::size_t>(to));
  return hit ? static_cast<int>(static_cast<const std::uint8_t*>(hit) - row) : -1;
}

// The first x in [from, to) whose pixel differs from `colour`; `to` when none
// does. Border runs are short: a plain loop.
int find_other_pixel(const std::uint8_t* row, int from, int to, std::uint8_t colour) {
  while (from < to && row[from] == colour) ++from;
  return from;
}

// One bit per pixel for the pixels a flood fill has taken. A row belongs to
// the fill whose number it carries and is cleared when a later fill first
// reaches it, so that a fill costs what its region covers, not the screen.
class TakenPixels {
 public:
  static constexpr int kWords = W / 64;
  static_assert(W % 64 == 0);

  void next_fill() {
    if (++fill_ == 0) {  // the numbers wrapped: no row may look current
      owner_.fill(0);
      fill_ = 1;
    }
  }
  std::uint64_t* row(int y) {
    const auto at = static_cast<std::size_t>(y);
    if (owner_[at] != fill_) {
      owner_[at] = fill_;
      bits_[at] = {};
    }
    return bits_[at].data();
  }

 private:
  std::array<std::array<std::uint64_t, kWords>, H> bits_{};
  std::array<std::uint32_t, H> owner_{};
  std::uint32_t fill_ = 0;
};

// The first x in [from, to) whose bit is clear; `to` when there is none.
int first_clear(const std::uint64_t* bits, int from, int to) {
  for (auto x = static_cast<unsigned>(from); x < static_cast<unsigned>(to); x = (x / 64 + 1) * 64) {
    const std::uint64_t open = ~bits[x / 64] >> (x % 64);
    if (open) return std::min(to, static_cast<int>(x) + std::countr_zero(open));
  }
  return to;
}

void set_bits(std::uint64_t* bits, int from, int to) {  // [from, to]
  const auto first = static_cast<unsigned>(from), last = static_cast<unsigned>(to);
  const std::uint64_t head = ~0ULL << (first % 64), tail = ~0ULL >> (63 - last % 64);
  if (first / 64 == last / 64) {
    bits[first / 64] |= head & tail;
    return;
  }
  bits[first / 64] |= head;
  for (unsigned word = first / 64 + 1; word < last / 64; ++word) bits[word] = ~0ULL;
  bits[last / 64] |= tail;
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
  if (pattern == kSolidLine && a == 0) {  // a level or upright run
    if (x_major) {
      const std::ptrdiff_t first = s_major > 0 ? at : at - (hi - lo);
      std::memset(pixels + first, colour, static_cast<std::size_t>(hi - lo + 1));
    } else {
      for (std::int64_t i = lo; i <= hi; ++i, at += step_major) pixels[at] = colour;
    }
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

void draw_runs(Framebuffer& fb, std::span<const Run> runs, int dx, int dy, std::uint8_t colour) {
  std::uint8_t* pixels = fb.data();
  const std::uint64_t colour8 = repeated(colour);
  for (const Run& run : runs) {
    const int y = run.y + dy;
    if (y < 0 || y >= H) continue;
    const int x = std::max(run.x + dx, 0);
    const int end = std::min(run.x + dx + run.length, W);
    if (x < end) set_pixels(pixels + static_cast<std::ptrdiff_t>(y) * W + x, end - x, colour8);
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
  for (std::int64_t y = y_first; y <= y_last;) {
    int m = 0;
    bool upright = true;                 // every crossing of the row is an upright edge's
    std::int64_t band_end = y_last + 1;  // the first row whose edges differ from this row's
    for (int e = 0; e < n_edges; ++e) {
      const Edge& edge = edges[e];
      if (y < edge.y_top) band_end = std::min(band_end, edge.y_top);
      if (y < edge.y_top || y >= edge.y_bottom) continue;
      band_end = std::min(band_end, edge.y_bottom);
      Crossing c;
      if (edge.dx == 0) {  // an upright edge: no division
        c = {edge.x_top, edge.x_top, static_cast<double>(edge.x_top)};
      } else {  // the crossing is exactly num / dy
        upright = false;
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
    // Upright edges cross every row of their band at the same pixels.
    const int rows = static_cast<int>(upright ? std::min(band_end, y_last + 1) - y : 1);
    for (int k = 0; k + 1 < m; k += 2) {
      const std::int64_t l = std::max<std::int64_t>(crossings[k].from, 0);
      const std::int64_t r = std::min<std::int64_t>(crossings[k + 1].to, W - 1);
      if (l <= r)
        fill_rows(fb, static_cast<int>(y), rows, static_cast<int>(l), static_cast<int>(r), fill);
    }
    y += rows;
  }
}

// A seed is a range of one row: every open run of pixels that meets it is
// part of the region. A run is bounded by border pixels, which no fill
// changes, so a run not yet taken still holds its own pixels and is found
// and extended by its border alone, whatever the fill has drawn elsewhere.
// A seed that travels `dir` rows a step (1 down, -1 up) knows the row it
// came from to be taken over its range; only where a run reaches beyond that
// range does that row need a look again.
void flood_fill(Framebuffer& fb, int x, int y, std::uint8_t border, const FillPattern& fill) {
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  std::uint8_t* pixels = fb.data();
  if (pixels[y * W + x] == border) return;

  static thread_local TakenPixels taken_pixels;
  TakenPixels& taken = taken_pixels;
  taken.next_fill();
  struct Seed {
    std::int16_t y, l, r, dir;
  };
  static thread_local std::vector<Seed> seeds;
  std::vector<Seed>& stack = seeds;
  stack.clear();
  auto push = [&stack](int row, int l, int r, int dir) {
    if (row >= 0 && row < H && l <= r)
      stack.push_back({static_cast<std::int16_t>(row), static_cast<std::int16_t>(l),
                       static_cast<std::int16_t>(r), static_cast<std::int16_t>(dir)});
  };
  push(y, x, x, 0);

  while (!stack.empty()) {
    const Seed seed = stack.back();
    stack.pop_back();
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(seed.y) * W;
    std::uint64_t* bits = taken.row(seed.y);
    for (int at = seed.l; at <= seed.r;) {
      at = first_clear(bits, at, seed.r + 1);
      if (at > seed.r) break;
      if (row[at] == border) {
        at = find_other_pixel(row, at, seed.r + 1, border);
        continue;
      }
      const int l = find_pixel_before(row, at, border) + 1;
      const int r = find_pixel(row, at, W, border) - 1;
      set_bits(bits, l, r);
      fill_span(fb, seed.y, l, r, fill);
      if (seed.dir == 0) {
        push(seed.y - 1, l, r, -1);
        push(seed.y + 1, l, r, 1);
      } else {
        const int back = seed.y - seed.dir;
        push(seed.y + seed.dir, l, r, seed.dir);
        push(back, l, seed.l - 1, -seed.dir);
        push(back, seed.r + 1, r, -seed.dir);
      }
      at = r + 2;
    }
  }
}

}  // namespace orb::raster
