// The whole program under a seeded stream of random keys, clicks and waits.
// Replay a failure with ORB_RANDOM_SEED=<seed> (and ORB_RANDOM_EVENTS=<n>).
#include "tests/random_use.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orb {
namespace {

TEST(RandomUse, HundredThousandEventsLeaveSoundFilesAndAnEndableProgram) {
  const std::uint64_t seed = random_use::from_env("ORB_RANDOM_SEED", 20020805);
  const auto events = static_cast<std::int64_t>(random_use::from_env("ORB_RANDOM_EVENTS", 100'000));
  const random_use::Outcome outcome = random_use::run(seed, events);
  ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
  std::cout << "seed " << seed << ": " << outcome.events << " events, " << outcome.sessions
            << " starts, " << outcome.alarms << " alarms, " << outcome.virtual_ms / 60'000
            << " virtual minutes\n";
  EXPECT_GE(outcome.events, events);
  EXPECT_GT(outcome.sessions, 1) << "the stream reaches the exit";
  EXPECT_GT(outcome.alarms, 0) << "the stream lets alarms ring";
}

}  // namespace
}  // namespace orb
