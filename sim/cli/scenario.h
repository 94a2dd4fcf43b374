// What the two analog inputs do during a run: a constant, or a time series of
// steps and linear ramps per input, read from a JSON scenario file, with
// optional noise that depends only on the seed and the time, so that a run is
// repeatable whatever order the converter samples in.
//
// Scenario file:
//   {
//     "for": "3s",                      optional: default run length
//     "an1": [ {"at": "0s", "level": 0},
//              {"at": "1.5s", "level": 1023, "ramp": true},   linear from the previous point
//              {"at": "2s", "level": "1.65V"} ],               a step at 2 s
//     "an5": 600,                       a constant is fine too
//     "noise": {"codes": 3, "seed": 7}  optional: uniform -3..+3 codes on each sample
//   }
// Before its first point an input holds the first level, after its last point the last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chip/sysclk.h"
#include "cli/values.h"

namespace sim::cli {

class InputSignal {
 public:
  struct Point {
    Cycles at = 0;
    double volts = 0;
    bool ramp = false;  // reach this level linearly from the previous point
  };

  InputSignal() = default;
  explicit InputSignal(AnalogValue constant) : points_{{0, constant.as_volts(), false}} {}
  explicit InputSignal(std::vector<Point> points) : points_(std::move(points)) {}

  void set_noise(int codes, uint64_t seed, int channel) { noise_codes_ = codes; seed_ = seed; channel_ = channel; }

  // The level at time t, noise included, clamped to 0..3.3 V.
  double volts_at(Cycles t) const;
  int code_at(Cycles t) const;

  // What a report line shows: the level without noise.
  double nominal_volts_at(Cycles t) const;

 private:
  std::vector<Point> points_{{0, 0.0, false}};
  int noise_codes_ = 0;
  uint64_t seed_ = 0;
  int channel_ = 0;
};

struct Scenario {
  InputSignal an1;
  InputSignal an5;
  std::optional<Cycles> run_for;
};

// Reads and checks a scenario file. Throws UsageError with one line.
Scenario load_scenario(const std::string& path);
Scenario parse_scenario(const std::string& json_text, const std::string& name);

}  // namespace sim::cli
