// The program's own work for one full frame, from the drawn screen to the
// pixels a back-end hands to its texture: the poll layer's comparison with
// the last presented frame and its copy of the changed rows, and the
// conversion of colour indices to ARGB. Goal: at most 0.15 ms in all.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/graphics.h"
#include "platform/host_frame.h"
#include "platform/host_headless.h"
#include "platform/machine.h"

namespace {

// Fills the whole screen with the other of two colours, so that every row
// changes.
void change_every_row(int& colour) {
  colour = colour == orb::BLUE ? orb::GREEN : orb::BLUE;
  orb::setfillstyle(orb::SOLID_FILL, colour);
  const int corners[] = {0,
                         0,
                         orb::kScreenWidth - 1,
                         0,
                         orb::kScreenWidth - 1,
                         orb::kScreenHeight - 1,
                         0,
                         orb::kScreenHeight - 1};
  orb::fillpoly(4, corners);
}

orb::HeadlessHost& open_screen() {
  orb::HeadlessHost& host = orb::use_headless_host();
  host.set_present_frames(true);
  int gd = orb::DETECT, gm = 0;
  orb::initgraph(gd, gm, "");
  return host;
}

// The comparison and the copy of a frame whose every row changed.
void BM_PresentFullFrameChange(benchmark::State& state) {
  open_screen();
  int colour = orb::BLUE;
  for (auto _ : state) {
    state.PauseTiming();
    change_every_row(colour);
    state.ResumeTiming();
    orb::machine::present_if_changed();
  }
}
BENCHMARK(BM_PresentFullFrameChange)->Unit(benchmark::kMicrosecond);

// The comparison alone: drawn again, the same pixels (a clock that repaints
// its unchanged text).
void BM_PresentRedrawnUnchanged(benchmark::State& state) {
  open_screen();
  int colour = orb::BLUE;
  change_every_row(colour);
  orb::machine::present_if_changed();
  for (auto _ : state) {
    state.PauseTiming();
    orb::putpixel(0, 0, orb::getpixel(0, 0));
    state.ResumeTiming();
    orb::machine::present_if_changed();
  }
}
BENCHMARK(BM_PresentRedrawnUnchanged)->Unit(benchmark::kMicrosecond);

// The back-end's conversion of all 480 rows into texture memory.
void BM_ConvertFullFrameToArgb(benchmark::State& state) {
  open_screen();
  int colour = orb::BLUE;
  change_every_row(colour);
  const orb::ArgbPalette palette = orb::vga_argb_palette();
  std::vector<std::uint32_t> texture(static_cast<std::size_t>(orb::kScreenWidth) *
                                     orb::kScreenHeight);
  for (auto _ : state) {
    orb::frame_rows_to_argb(orb::screen(), 0, orb::kScreenHeight, palette, texture.data(),
                            orb::kScreenWidth);
    benchmark::DoNotOptimize(texture.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertFullFrameToArgb)->Unit(benchmark::kMicrosecond);

}  // namespace
