// The random-use soak: a million random events through the whole program,
// with every check of the test suite's shorter run. One iteration; set
// ORB_RANDOM_SEED to run another stream, ORB_RANDOM_EVENTS for another length.
#include <benchmark/benchmark.h>

#include "tests/random_use.h"

namespace {

void BM_RandomUseSoak(benchmark::State& state) {
  const std::uint64_t seed = orb::random_use::from_env("ORB_RANDOM_SEED", 19991231);
  const auto events =
      static_cast<std::int64_t>(orb::random_use::from_env("ORB_RANDOM_EVENTS", 1'000'000));
  orb::random_use::Outcome outcome;
  for (auto _ : state) outcome = orb::random_use::run(seed, events);
  if (!outcome.failure.empty()) state.SkipWithError(outcome.failure.c_str());
  state.SetItemsProcessed(outcome.events);
  state.counters["starts"] = outcome.sessions;
  state.counters["alarms"] = outcome.alarms;
  state.counters["virtual_hours"] = static_cast<double>(outcome.virtual_ms) / 3'600'000.0;
}
BENCHMARK(BM_RandomUseSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
