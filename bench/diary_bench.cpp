// The diary against a file of a million appointments (about 50 MB): counting
// today's, a full listing (read and sorted, then every page's text) and packing, each beside one
// plain read of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/diary.h"
#include "bench/numbered_diary.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"

namespace orb {
namespace {

constexpr int kRecords = 1'000'000;

std::filesystem::path folder;

void remove_folder() { std::filesystem::remove_all(folder); }

// Makes the diary once, in a temporary folder that becomes the current one,
// and opens the headless screen at 10:00 on 5 August 2002.
std::uintmax_t prepare() {
  static const std::uintmax_t size = [] {
    char pattern[] = "/tmp/orb-diary-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    std::atexit(remove_folder);
    std::filesystem::current_path(folder);
    write_numbered_diary(kDiaryPath, kRecords);
    HeadlessHost& host = use_headless_host();
    host.set_local_time({2002, 8, 5, 10, 0, 0, 0});
    int gd = DETECT, gm = 0;
    initgraph(gd, gm, "");
    return std::filesystem::file_size(kDiaryPath);
  }();
  return size;
}

void report_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * prepare()));
}

std::size_t plain_read() {
  static std::vector<char> chunk(1 << 20);
  const int fd = ::open(kDiaryPath, O_RDONLY | O_CLOEXEC);
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

void BM_PlainRead(benchmark::State& state) {
  prepare();
  for (auto _ : state) benchmark::DoNotOptimize(plain_read());
  report_bytes(state);
}

void BM_Getapps(benchmark::State& state) {
  prepare();
  for (auto _ : state) benchmark::DoNotOptimize(getapps());
  report_bytes(state);
}

// "Show All" over the whole diary, each page's text written into the
// window's lines; false (and the benchmark stopped) when it cannot be read.
bool list_every_page(benchmark::State& state) {
  win_buttons window;
  int pages = 0;
  if (list_appointments(1, window, [&] { ++pages; })) {
    state.SkipWithError("the diary could not be read");
    return false;
  }
  benchmark::DoNotOptimize(pages);
  return true;
}

// The same with each page's text written into the window's lines.
void BM_ListingText(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    if (!list_every_page(state)) break;
  }
  report_bytes(state);
}

// `listing` and a plain read, one after the other in every round, so that a
// busy machine slows both alike: `ratio` is the listing's time over the
// read's (the goal: at most 4).
template <class Listing>
void against_plain_read(benchmark::State& state, Listing&& listing) {
  prepare();
  using Clock = std::chrono::steady_clock;
  Clock::duration reading{}, listed{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(plain_read());
    const auto read = Clock::now();
    if (!listing()) break;
    listed += Clock::now() - read;
    reading += read - start;
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["read_ms"] = ms(reading);
  state.counters["listing_ms"] = ms(listed);
  state.counters["ratio"] = ms(listed) / ms(reading);
}

// Every page's text.
void BM_ListingTextAgainstPlainRead(benchmark::State& state) {
  against_plain_read(state, [&] { return list_every_page(state); });
}

// What "Show All" does before its first page: the diary read and sorted.
void BM_ListingSortAgainstPlainRead(benchmark::State& state) {
  against_plain_read(state, [&] {
    listed_appointments listed;
    if (!list_by_date(std::nullopt, listed)) return true;
    state.SkipWithError("the diary could not be read");
    return false;
  });
}

// Every record is kept, so each run rewrites the whole file with the same
// bytes: the most that packing ever writes.
void BM_PackKeepingAll(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    if (pack_diary({1, 1, 2002})) state.SkipWithError("packing failed");
  }
  report_bytes(state);
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Getapps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingTextAgainstPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingSortAgainstPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackKeepingAll)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orb
