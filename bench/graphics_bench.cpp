// Full-screen graphics operations: each should take well under a
// millisecond (target 0.3 ms), so that painting a screen never shows.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/graphics.h"

namespace {

using namespace orb;

const int kWholeScreen[8] = {0, 0, 639, 0, 639, 479, 0, 479};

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

// A full body line: 79 characters of the small font at size 6.
void BM_OuttextxySmallSize6Line(benchmark::State& state) {
  reset_graphics();
  setcolor(WHITE);
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  const std::string line =
      "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN JUGS!!";
  outtextxy(0, 0, line);  // the font is parsed at first use, outside the loop
  for (auto _ : state) {
    outtextxy(2, 100, line);
    benchmark::DoNotOptimize(screen().data());
  }
  state.SetLabel(std::to_string(line.size()) + " characters");
}
BENCHMARK(BM_OuttextxySmallSize6Line)->Unit(benchmark::kMicrosecond);

}  // namespace
