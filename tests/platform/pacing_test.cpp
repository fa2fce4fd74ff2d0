// The frame pacing's decisions on a scripted clock.
#include "platform/pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace orb {
namespace {

constexpr int kFrame = FramePacer::kFrameMs;
constexpr int kBurst = FramePacer::kFrameBurst;

// A steady stream of frames: every millisecond from `from` for `span` ms,
// draws as often as the pacer lets it; returns the times of the draws.
std::vector<int> draws_when_due(FramePacer& pacer, int from, int span) {
  std::vector<int> at;
  for (int now = from; now < from + span; ++now) {
    while (pacer.ms_until_due(static_cast<std::uint64_t>(now)) == 0) {
      pacer.drew(static_cast<std::uint64_t>(now));
      at.push_back(now);
    }
  }
  return at;
}

TEST(FramePacer, AQuietSpellAllowsABurstThenOneAFrame) {
  FramePacer pacer;
  const std::vector<int> at = draws_when_due(pacer, 1000, 5 * kFrame);
  ASSERT_GE(at.size(), static_cast<std::size_t>(kBurst) + 2);
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(at[static_cast<std::size_t>(i)], 1000) << "the burst";
  for (std::size_t i = kBurst; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], kFrame) << i;
}

// The desktop clock's tick, then a press a moment later: the frame that
// hides the pointer and the one that shows the pressed button both come at
// once.
TEST(FramePacer, APressJustAfterAClockTickIsShownAtOnce) {
  FramePacer pacer;
  pacer.drew(1000);  // the tick
  EXPECT_EQ(pacer.ms_until_due(1002), 0);
  pacer.drew(1002);  // the pointer hidden
  EXPECT_EQ(pacer.ms_until_due(1003), 0) << "the pressed button";
}

TEST(FramePacer, SaysHowLongUntilTheNextDraw) {
  FramePacer pacer;
  for (int i = 0; i < kBurst; ++i) pacer.drew(500);  // the burst is spent
  EXPECT_EQ(pacer.ms_until_due(500), kFrame);
  EXPECT_EQ(pacer.ms_until_due(510), kFrame - 10);
  EXPECT_EQ(pacer.ms_until_due(500 + kFrame), 0);
  EXPECT_EQ(pacer.ms_until_due(10000), 0);
  for (int i = 0; i < kBurst; ++i) {
    EXPECT_EQ(pacer.ms_until_due(10000), 0) << "a long quiet spell saves up a burst, " << i;
    pacer.drew(10000);
  }
  EXPECT_EQ(pacer.ms_until_due(10000), kFrame) << "and no more";
}

}  // namespace
}  // namespace orb
