// An analog input of the board as a function of time: a constant, or a
// series of steps and linear ramps, with optional noise that depends only
// on the seed and the time, so that a run is repeatable whatever order the
// converter samples in. Levels are volts; the converter that reads the
// input does the one conversion to a code.
#pragma once

#include <cstdint>
#include <vector>

#include "core/analog.h"
#include "core/clock.h"

namespace sim {

class AnalogSignal {
 public:
  struct Point {
    Cycles at = 0;
    double volts = 0;
    bool ramp = false;  // reach this level linearly from the previous point
  };

  // `scale`: the range the level is clamped to, and the size of a noise step.
  explicit AnalogSignal(AnalogScale scale, double constant_volts = 0.0)
      : scale_(scale), points_{{0, constant_volts, false}} {}
  AnalogSignal(AnalogScale scale, std::vector<Point> points) : scale_(scale), points_(std::move(points)) {}

  // Uniform noise of -steps..+steps converter steps on each sample; `stream`
  // tells two inputs with the same seed apart.
  void set_noise(int steps, uint64_t seed, int stream) {
    noise_steps_ = steps;
    seed_ = seed;
    stream_ = stream;
  }

  // The level at time t, noise included, clamped to 0..full scale. Before
  // its first point the signal holds the first level, after its last point
  // the last.
  double volts_at(Cycles t) const;
  // The level without noise: what a report shows.
  double nominal_volts_at(Cycles t) const;

  // From time t on the level is `volts`, whatever came after t before
  // (a person turning the knob); the level before t stays as it was.
  void hold_from(Cycles t, double volts);

 private:
  AnalogScale scale_;
  std::vector<Point> points_;
  int noise_steps_ = 0;
  uint64_t seed_ = 0;
  int stream_ = 0;
};

}  // namespace sim
