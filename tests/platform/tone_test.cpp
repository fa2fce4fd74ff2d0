// The speaker's tone as numbers, measured as bench/speaker.sh measures what
// the audio driver recorded: the alarm's siren (440 to 1990 Hz in 50 Hz steps
// of 100 ms) played through the generator in audio-callback blocks.
#include "platform/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orb {
namespace {

constexpr int kRate = SquareTone::kDefaultRate;
constexpr int kBlock = 512;  // samples per audio callback

// Plays `samples` of whatever the tone is doing, in callback-sized blocks.
void play_samples(SquareTone& tone, std::vector<float>& out, int samples) {
  const std::size_t end = out.size() + static_cast<std::size_t>(samples);
  while (out.size() < end) {
    const int count = static_cast<int>(std::min<std::size_t>(kBlock, end - out.size()));
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(count));
    tone.render(out.data() + at, count);
  }
}

void play(SquareTone& tone, std::vector<float>& out, int ms) {
  play_samples(tone, out, kRate / 1000 * ms);
}

// Each step lasts a little over its 100 ms, as a real pause does: a whole
// number of periods would hide a phase that starts again at a change.
std::vector<float> siren() {
  constexpr int kStepSamples = kRate / 10 + 37;
  SquareTone tone;
  std::vector<float> out;
  play(tone, out, 20);  // silence first
  for (int hz = 440; hz <= 1990; hz += 50) {
    tone.start(hz);
    play_samples(tone, out, kStepSamples);
  }
  tone.stop();
  play(tone, out, 20);
  return out;
}

// The samples between the first and the last that sound.
std::vector<float> sounding(const std::vector<float>& all) {
  const auto loud = [](float s) { return std::abs(s) > 1e-6f; };
  const auto first = std::find_if(all.begin(), all.end(), loud);
  const auto last = std::find_if(all.rbegin(), all.rend(), loud).base();
  return {first, last};
}

float peak_of(const std::vector<float>& s) {
  float peak = 0;
  for (const float v : s) peak = std::max(peak, std::abs(v));
  return peak;
}

// Milliseconds from the start of `s` to the first sample at 90% of `peak`.
double ms_to_90_percent(const std::vector<float>& s, float peak) {
  const auto at =
      std::find_if(s.begin(), s.end(), [&](float v) { return std::abs(v) >= 0.9f * peak; });
  return 1000.0 * static_cast<double>(at - s.begin()) / kRate;
}

// Zero crossings placed between samples; the spans between them are half
// periods.
std::vector<double> half_periods(const std::vector<float>& s) {
  std::vector<double> crossings, halves;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0))
      crossings.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
  for (std::size_t i = 1; i < crossings.size(); ++i)
    halves.push_back(crossings[i] - crossings[i - 1]);
  return halves;
}

TEST(SquareTone, SirenIsFreeOfOffsetRampedAndContinuous) {
  const std::vector<float> tone = sounding(siren());
  const float peak = peak_of(tone);
  EXPECT_NEAR(peak, SquareTone::kVolume, 0.05f * SquareTone::kVolume);

  double sum = 0;
  for (const float v : tone) sum += v;
  EXPECT_LT(std::abs(sum / static_cast<double>(tone.size())), 0.01 * peak) << "DC offset";

  const double attack = ms_to_90_percent(tone, peak);
  std::vector<float> backwards(tone.rbegin(), tone.rend());
  const double release = ms_to_90_percent(backwards, peak);
  EXPECT_GT(attack, 1.0) << "no click at the start";
  EXPECT_LT(attack, SquareTone::kRampMs + 1);
  EXPECT_GT(release, 1.0) << "no click at the stop";
  EXPECT_LT(release, SquareTone::kRampMs + 1);

  // At a change of frequency the half period in progress lies between the
  // old and the new one; a reset phase makes it shorter or longer than both.
  const std::vector<double> halves = half_periods(tone);
  int broken = 0;
  for (std::size_t i = 1; i + 1 < halves.size(); ++i) {
    const double low = std::min(halves[i - 1], halves[i + 1]) - 1.0;
    const double high = std::max(halves[i - 1], halves[i + 1]) + 1.0;
    broken += halves[i] < low || halves[i] > high;
  }
  EXPECT_EQ(broken, 0) << "half periods outside their neighbours' range";

  // Between the ramps every half period reaches nearly the peak: no dip at a
  // change of frequency.
  const std::size_t margin = kRate / 200;
  float lowest = peak;
  double at = 0;
  for (const double half : halves) {
    const auto from = static_cast<std::size_t>(at) + 1, to = static_cast<std::size_t>(at + half);
    at += half;
    if (from < margin || to + margin > tone.size()) continue;
    float level = 0;
    for (std::size_t i = from; i <= to && i < tone.size(); ++i)
      level = std::max(level, std::abs(tone[i]));
    lowest = std::min(lowest, level);
  }
  EXPECT_GE(lowest, 0.9f * peak);
}

TEST(SquareTone, FrequencyIsTheOneAskedFor) {
  for (const int hz : {440, 1000, 1990}) {
    SquareTone tone;
    tone.start(hz);
    std::vector<float> out;
    play(tone, out, 200);
    const std::vector<double> halves = half_periods(out);
    const double mean_half =
        (halves.back() + halves[halves.size() - 2]) / 2;  // clear of the attack
    EXPECT_NEAR(kRate / (2 * mean_half), hz, hz * 0.01) << hz;
  }
}

// A start followed at once by a stop still clicks audibly: the tone sounds
// kMinToneMs and then ramps down to silence.
TEST(SquareTone, StartAndStopAtOnceSoundsTheShortestTone) {
  SquareTone tone;
  tone.start(500);
  tone.stop();
  std::vector<float> out;
  play(tone, out, 50);
  const std::vector<float> heard = sounding(out);
  const double ms = 1000.0 * static_cast<double>(heard.size()) / kRate;
  EXPECT_GE(ms, SquareTone::kMinToneMs);
  EXPECT_LE(ms, SquareTone::kMinToneMs + SquareTone::kRampMs + 1);
  EXPECT_EQ(out.back(), 0.0f);
}

}  // namespace
}  // namespace orb
