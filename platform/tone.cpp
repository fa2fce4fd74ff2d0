#include "platform/tone.h"

#include <algorithm>
#include <cmath>

namespace orb {

namespace {

// The correction that takes the step out of a naive square wave at a phase
// wrap (PolyBLEP); t is the phase in 0..1, dt the phase step per sample.
double blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

SquareTone::SquareTone(int sample_rate)
    : rate_(sample_rate > 0 ? sample_rate : kDefaultRate),
      ramp_step_(static_cast<float>(1000.0 / (kRampMs * rate_))) {}

void SquareTone::start(int hz) {
  hz_ = std::clamp(hz, kLowestHz, rate_ / 4);
  sounding_hz_ = hz_;
  hold_ = std::max(hold_, rate_ * kMinToneMs / 1000);
}

void SquareTone::stop() { hz_ = 0; }

void SquareTone::render(float* out, int count) {
  for (int i = 0; i < count; ++i) {
    const bool on = hz_ > 0 || hold_ > 0;
    if (hold_ > 0) --hold_;
    gain_ = on ? std::min(1.0f, gain_ + ramp_step_) : std::max(0.0f, gain_ - ramp_step_);
    if (gain_ <= 0.0f) {
      phase_ = 0.0;
      out[i] = 0.0f;
      continue;
    }
    const double dt = static_cast<double>(sounding_hz_) / rate_;
    double wave = phase_ < 0.5 ? 1.0 : -1.0;
    wave += blep(phase_, dt);
    wave -= blep(std::fmod(phase_ + 0.5, 1.0), dt);
    out[i] = static_cast<float>(kVolume * gain_ * wave);
    phase_ += dt;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
}

}  // namespace orb
