// The cost of painting a full-screen window body with all fifteen lines.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "toolkit/winclass.h"

namespace {

void BM_ShowbodyFullScreen(benchmark::State& state) {
  orb::use_headless_host();
  int gd = orb::DETECT, gm = 0;
  orb::initgraph(gd, gm, "");
  orb::win window;
  window.st(1);
  window.stl("A full-screen window");
  for (int line = 1; line <= 15; ++line)
    window.stx(line, "The quick brown fox jumps over the lazy dog, line " + std::to_string(line));
  window.trans();
  for (auto _ : state) {
    window.showbody();
    benchmark::DoNotOptimize(orb::screen().data());
  }
}
BENCHMARK(BM_ShowbodyFullScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
