// The diary's writes at 10^4 to 10^7 records (500 KB to 500 MB) on the disk
// of the temporary folder: adding one appointment (as the program knows the
// file, and after another program wrote to it), and packing that keeps every
// record (the most a pack writes), with its peak memory, beside a durable
// copy of the same bytes (read, write, fsync, rename, folder fsync).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/diary.h"
#include "bench/numbered_diary.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

fs::path root;

void remove_root() { fs::remove_all(root); }

// A folder for `records` records holding their diary, made once, and made
// the current folder.
void enter_diary_of(std::int64_t records) {
  static std::map<std::int64_t, fs::path> made;
  if (root.empty()) {
    std::string pattern = (fs::temp_directory_path() / "orb-files-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::atexit(remove_root);
    HeadlessHost& host = use_headless_host();
    host.set_local_time({2002, 8, 5, 10, 0, 0, 0});
  }
  auto [at, fresh] = made.try_emplace(records, root / std::to_string(records));
  if (fresh) {
    fs::create_directory(at->second);
    write_numbered_diary(at->second / kDiaryPath, records);
  }
  fs::current_path(at->second);
}

// Resident memory now and at its peak since `reset_peak`, in bytes.
std::int64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoll(line.substr(std::string(field).size()));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `op` once per iteration; the counters give the peak memory above
// what the program held before, and the bytes of the file.
template <class Op>
void measure(benchmark::State& state, Op&& op) {
  enter_diary_of(state.range(0));
  std::int64_t most_above = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const std::int64_t before = status_kib("VmRSS:");
    state.ResumeTiming();
    op(state);
    state.PauseTiming();
    most_above = std::max(most_above, status_kib("VmHWM:") - before);
    state.ResumeTiming();
  }
  state.counters["peak_MB_above_idle"] = static_cast<double>(most_above) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(kDiaryPath)) / 1e6;
}

void BM_DurableCopy(benchmark::State& state) {
  std::vector<char> chunk(1 << 20);
  measure(state, [&](benchmark::State&) {
    const int from = ::open(kDiaryPath, O_RDONLY | O_CLOEXEC);
    const int to = ::open("COPY.TMP", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ssize_t n;
    while ((n = ::read(from, chunk.data(), chunk.size())) > 0)
      if (::write(to, chunk.data(), static_cast<std::size_t>(n)) != n) std::abort();
    ::fsync(to);
    ::close(to);
    ::close(from);
    std::rename("COPY.TMP", "COPY.DAT");
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
  });
}

void BM_PackKeepingAll(benchmark::State& state) {
  measure(state, [](benchmark::State& s) {
    if (pack_diary({1, 1, 2002})) s.SkipWithError("packing failed");
  });
}

// One appointment after another, as the program knows the file.
void BM_Append(benchmark::State& state) {
  const appo record = numbered(5);
  // The file as this program left it.
  if (append_appo(record)) state.SkipWithError("append failed");
  measure(state, [&](benchmark::State& s) {
    if (append_appo(record)) s.SkipWithError("append failed");
  });
}

// One appointment after another program added one: the end is found by
// reading the file once.
void BM_AppendAfterAnotherProgram(benchmark::State& state) {
  const appo record = numbered(5);
  const Bytes stored = dos_encode(encode_appo(record));
  measure(state, [&](benchmark::State& s) {
    s.PauseTiming();
    std::ofstream(kDiaryPath, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(stored.data()),
               static_cast<std::streamsize>(stored.size()));
    s.ResumeTiming();
    if (append_appo(record)) s.SkipWithError("append failed");
  });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const std::int64_t records : {10'000, 100'000, 1'000'000, 10'000'000}) b->Arg(records);
}

BENCHMARK(BM_DurableCopy)->Apply(sizes);
BENCHMARK(BM_PackKeepingAll)->Apply(sizes);
BENCHMARK(BM_Append)->Apply(sizes);
BENCHMARK(BM_AppendAfterAnotherProgram)->Apply(sizes);

}  // namespace
}  // namespace orb
