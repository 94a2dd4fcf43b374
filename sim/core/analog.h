// An analog level and the converter scale it is read with: `full_scale`
// volts give the top code `max_code`, 0 V gives code 0.
#pragma once

#include <cmath>

namespace sim {

struct AnalogScale {
  double full_scale_volts;
  int max_code;

  // The voltage that ideally converts to `code`.
  double volts(double code) const { return code * full_scale_volts / max_code; }
  // The nearest code of a voltage, clamped to 0..max_code.
  int code(double v) const {
    if (!(v > 0)) return 0;  // negative or NaN
    const double c = std::round(v / full_scale_volts * max_code);
    return c >= max_code ? max_code : static_cast<int>(c);
  }
};

}  // namespace sim
