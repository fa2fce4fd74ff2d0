// The PC speaker's sound as samples: a square wave with its steps smoothed
// (band-limited, so it neither aliases nor clicks), free of DC offset, with
// short ramps at start and stop and a phase that carries over a change of
// frequency. Knows nothing of audio devices: a back-end's audio callback
// calls render().
#pragma once

namespace orb {

class SquareTone {
 public:
  static constexpr int kDefaultRate = 48000;
  static constexpr float kVolume = 0.2f;  // of full scale
  static constexpr double kRampMs = 3.0;  // attack and release
  static constexpr int kMinToneMs = 10;   // every start sounds at least this long
  static constexpr int kLowestHz = 19;    // the PC timer cannot go lower

  // Samples a second; anything not above 0 means kDefaultRate.
  explicit SquareTone(int sample_rate = kDefaultRate);

  // Sounds `hz` (clamped to what the rate can carry), keeping the phase of
  // a tone already sounding.
  void start(int hz);
  // Silence after the ramp, once the last start's kMinToneMs have sounded.
  void stop();
  // Writes the next `count` mono samples.
  void render(float* out, int count);

  int rate() const { return rate_; }

 private:
  int rate_;
  float ramp_step_;
  int hz_ = 0;           // asked for; 0 for silence
  int sounding_hz_ = 0;  // being played, kept through the release
  int hold_ = 0;         // samples of tone still owed to the last start
  float gain_ = 0.0f;    // the envelope, 0..1
  double phase_ = 0.0;   // 0..1 within one period; the high half comes first
};

}  // namespace orb
