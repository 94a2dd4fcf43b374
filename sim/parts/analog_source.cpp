#include "parts/analog_source.h"

#include <algorithm>

namespace sim {
namespace {

// splitmix64: a well-mixed hash, so neighbouring times give unrelated noise.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

double AnalogSignal::nominal_volts_at(Cycles t) const {
  // The first point at or after t decides: a ramp towards it interpolates.
  auto next = std::upper_bound(points_.begin(), points_.end(), t, [](Cycles v, const Point& p) { return v < p.at; });
  if (next == points_.begin()) return points_.front().volts;
  const Point& before = *(next - 1);
  if (next == points_.end() || !next->ramp) return before.volts;
  const double span = static_cast<double>(next->at - before.at);
  const double f = static_cast<double>(t - before.at) / span;
  return before.volts + (next->volts - before.volts) * f;
}

void AnalogSignal::hold_from(Cycles t, double volts) {
  const double before = nominal_volts_at(t);
  auto first = std::lower_bound(points_.begin(), points_.end(), t, [](const Point& p, Cycles v) { return p.at < v; });
  // A ramp under way at t ends there, where it had come to.
  const bool ramping = first != points_.begin() && first != points_.end() && first->ramp;
  points_.erase(first, points_.end());
  if (ramping) points_.push_back({t, before, true});
  points_.push_back({t, volts, false});
}

double AnalogSignal::volts_at(Cycles t) const {
  double v = nominal_volts_at(t);
  if (noise_steps_ > 0) {
    const uint64_t h = mix(seed_ ^ mix(t * 2 + static_cast<uint64_t>(stream_)));
    const int offset = static_cast<int>(h % static_cast<uint64_t>(2 * noise_steps_ + 1)) - noise_steps_;
    v += scale_.volts(offset);
  }
  return std::clamp(v, 0.0, scale_.full_scale_volts);
}

}  // namespace sim
