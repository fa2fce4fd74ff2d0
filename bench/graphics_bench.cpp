// Full-screen graphics operations: each should take well under a
// millisecond (target 0.3 ms), so that painting a screen never shows. Beside
// them, in the same run, the floors they are held to: a memset of the
// screen (fillpoly within 3 of it), two (a bar, a rectangle and a flood fill
// within 3 of them), a call that stores one byte (putpixel within 1.5 of
// it), and the segments of a line of text drawn as they stand.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/raster.h"

namespace {

using namespace orb;

const int kWholeScreen[8] = {0, 0, 639, 0, 639, 479, 0, 479};

Framebuffer plain_screen;

void BM_FloorMemsetScreen(benchmark::State& state) {
  int colour = 0;
  for (auto _ : state) {
    std::memset(plain_screen.data(), ++colour & 15, plain_screen.size());
    benchmark::DoNotOptimize(plain_screen.data());
  }
}
BENCHMARK(BM_FloorMemsetScreen)->Unit(benchmark::kMicrosecond);

void BM_FloorTwoMemsetsScreen(benchmark::State& state) {
  int colour = 0;
  for (auto _ : state) {
    std::memset(plain_screen.data(), ++colour & 15, plain_screen.size());
    benchmark::DoNotOptimize(plain_screen.data());
    std::memset(plain_screen.data(), ++colour & 15, plain_screen.size());
    benchmark::DoNotOptimize(plain_screen.data());
  }
}
BENCHMARK(BM_FloorTwoMemsetsScreen)->Unit(benchmark::kMicrosecond);

// The least a putpixel can be: a call that stores one byte.
[[gnu::noinline]] void store_pixel(std::uint8_t* pixels, int x, int y, int colour) {
  pixels[y * kScreenWidth + x] = static_cast<std::uint8_t>(colour);
}

void BM_FloorCallAndStoreScreen(benchmark::State& state) {
  for (auto _ : state) {
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) store_pixel(plain_screen.data(), x, y, x ^ y);
    benchmark::DoNotOptimize(plain_screen.data());
  }
}
BENCHMARK(BM_FloorCallAndStoreScreen)->Unit(benchmark::kMicrosecond);

void BM_PutpixelScreen(benchmark::State& state) {
  reset_graphics();
  for (auto _ : state) {
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) putpixel(x, y, x ^ y);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_PutpixelScreen)->Unit(benchmark::kMicrosecond);

// A bar over the screen, its outline, then the flood fill of its inside in
// another colour: two screens written.
void BM_BarRectangleFloodfill(benchmark::State& state) {
  reset_graphics();
  setcolor(WHITE);
  int colour = 0;
  for (auto _ : state) {
    setfillstyle(SOLID_FILL, ++colour & 7);
    fillpoly(4, kWholeScreen);
    rectangle(0, 0, 639, 479);
    setfillstyle(SOLID_FILL, 8 + (colour & 7));
    floodfill(320, 240, WHITE);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_BarRectangleFloodfill)->Unit(benchmark::kMicrosecond);

// A small region's fill costs what the region covers, not the screen: a
// 16x16 square inside its outline.
void BM_FloodfillSmallSquare(benchmark::State& state) {
  reset_graphics();
  setcolor(WHITE);
  rectangle(100, 100, 117, 117);
  int colour = 0;
  for (auto _ : state) {
    setfillstyle(SOLID_FILL, ++colour & 7);
    floodfill(108, 108, WHITE);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_FloodfillSmallSquare)->Unit(benchmark::kMicrosecond);

void BM_FillpolyWholeScreenSolid(benchmark::State& state) {
  reset_graphics();
  setcolor(WHITE);
  setfillstyle(SOLID_FILL, LIGHTGRAY);
  for (auto _ : state) {
    fillpoly(4, kWholeScreen);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_FillpolyWholeScreenSolid)->Unit(benchmark::kMicrosecond);

void BM_FillpolyWholeScreenPattern(benchmark::State& state) {
  reset_graphics();
  setcolor(WHITE);
  setfillstyle(LTBKSLASH_FILL, LIGHTBLUE);
  for (auto _ : state) {
    fillpoly(4, kWholeScreen);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_FillpolyWholeScreenPattern)->Unit(benchmark::kMicrosecond);

// The growing square's later steps: a polygon far beyond the screen.
void BM_FillpolyBeyondTheScreen(benchmark::State& state) {
  reset_graphics();
  setcolor(RED);
  setfillstyle(SOLID_FILL, DARKGRAY);
  const int square[8] = {0, -80, 640, -80, 640, 560, 0, 560};
  for (auto _ : state) {
    fillpoly(4, square);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_FillpolyBeyondTheScreen)->Unit(benchmark::kMicrosecond);

// The logo's hatching: the whole screen from (5, 5), no border on screen.
void BM_FloodfillWholeScreenPattern(benchmark::State& state) {
  reset_graphics();
  setfillstyle(LTBKSLASH_FILL, LIGHTBLUE);
  for (auto _ : state) {
    floodfill(5, 5, WHITE);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_FloodfillWholeScreenPattern)->Unit(benchmark::kMicrosecond);

void BM_FloodfillWholeScreenSolid(benchmark::State& state) {
  reset_graphics();
  setfillstyle(SOLID_FILL, BLUE);
  for (auto _ : state) {
    floodfill(320, 240, WHITE);
    benchmark::DoNotOptimize(screen().data());
  }
}
BENCHMARK(BM_FloodfillWholeScreenSolid)->Unit(benchmark::kMicrosecond);

// Text: a full body line of 79 characters in the small font at size 6 and
// in triplex at size 1, beside its floor, the same segments already in
// pixels drawn one line call each.
const std::string kLine =
    "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN JUGS!!";

void text_line(benchmark::State& state, int font, int size) {
  reset_graphics();
  setcolor(WHITE);
  settextstyle(font, HORIZ_DIR, size);
  outtextxy(0, 0, kLine);  // the font is parsed and its images drawn at first use
  for (auto _ : state) {
    outtextxy(2, 100, kLine);
    benchmark::DoNotOptimize(screen().data());
  }
  state.SetLabel(std::to_string(kLine.size()) + " characters");
}

void segments_floor(benchmark::State& state, int font, int size) {
  const fonts::Face face = fonts::face_for(font);
  const fonts::StrokeFont& strokes = fonts::stroke_font(face);
  const fonts::TextScale scale = fonts::text_scale(face, size);
  std::vector<std::array<int, 4>> ends;
  int pen = 0;
  for (const char ch : kLine) {
    const fonts::Glyph& glyph = strokes.glyph(static_cast<std::uint8_t>(ch));
    for (const fonts::Segment& s : strokes.segments(glyph))
      ends.push_back({2 + scale.x(pen + s.x0), 100 + scale.y(s.y0), 2 + scale.x(pen + s.x1),
                      100 + scale.y(s.y1)});
    pen += glyph.advance;
  }
  for (auto _ : state) {
    for (const auto& e : ends) raster::line(plain_screen, e[0], e[1], e[2], e[3], WHITE);
    benchmark::DoNotOptimize(plain_screen.data());
  }
  state.SetLabel(std::to_string(ends.size()) + " segments");
}

void BM_OuttextxySmallSize6Line(benchmark::State& state) { text_line(state, SMALL_FONT, 6); }
BENCHMARK(BM_OuttextxySmallSize6Line)->Unit(benchmark::kMicrosecond);

void BM_FloorSegmentsSmallSize6Line(benchmark::State& state) {
  segments_floor(state, SMALL_FONT, 6);
}
BENCHMARK(BM_FloorSegmentsSmallSize6Line)->Unit(benchmark::kMicrosecond);

void BM_OuttextxyTriplexSize1Line(benchmark::State& state) { text_line(state, TRIPLEX_FONT, 1); }
BENCHMARK(BM_OuttextxyTriplexSize1Line)->Unit(benchmark::kMicrosecond);

void BM_FloorSegmentsTriplexSize1Line(benchmark::State& state) {
  segments_floor(state, TRIPLEX_FONT, 1);
}
BENCHMARK(BM_FloorSegmentsTriplexSize1Line)->Unit(benchmark::kMicrosecond);

}  // namespace
