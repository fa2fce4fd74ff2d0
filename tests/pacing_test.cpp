// The frame pacing's decisions on a scripted clock.
#include "platform/pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace orb {
namespace {

constexpr int kFrame = FramePacer::kFrameMs;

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

TEST(FramePacer, AQuietSpellAllowsTwoAtOnceThenOneAFrame) {
  FramePacer pacer;
  const std::vector<int> at = draws_when_due(pacer, 1000, 5 * kFrame);
  ASSERT_GE(at.size(), 4u);
  EXPECT_EQ(at[0], 1000);
  EXPECT_EQ(at[1], 1000) << "the burst of two";
  for (std::size_t i = 2; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], kFrame) << i;
}

TEST(FramePacer, SaysHowLongUntilTheNextDraw) {
  FramePacer pacer;
  pacer.drew(500);
  pacer.drew(500);  // the burst is spent
  EXPECT_EQ(pacer.ms_until_due(500), kFrame);
  EXPECT_EQ(pacer.ms_until_due(510), kFrame - 10);
  EXPECT_EQ(pacer.ms_until_due(500 + kFrame), 0);
  EXPECT_EQ(pacer.ms_until_due(10000), 0);
  pacer.drew(10000);
  EXPECT_EQ(pacer.ms_until_due(10000), 0) << "a long quiet spell saves up no more than two";
  pacer.drew(10000);
  EXPECT_EQ(pacer.ms_until_due(10000), kFrame);
}

}  // namespace
}  // namespace orb
