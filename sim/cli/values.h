// The values a user types on the command line or in a scenario file:
// durations ("500ms", "2s", "100us") and analog inputs, either a converter
// code ("600") or a voltage ("1.65V", 3.3 V being full scale).
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "chip/sysclk.h"

namespace sim::cli {

// Bad input from the user; main turns it into one error line and exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens an output file named on the command line, before the run, so that a
// path that cannot be written is a usage error rather than a lost run.
void open_output(std::ofstream& out, const std::string& path, std::ios::openmode mode = std::ios::out);

// The board's analog inputs: 0..3.3 V, read as codes 0..1023.
inline constexpr AnalogScale kInputScale = Board::kAnalogScale;

// Parses "<number><unit>" with unit ns, us, ms or s (an optional space between)
// into SYSCLK cycles, rounded to the nearest cycle. Throws UsageError.
Cycles parse_duration(const std::string& text);

// An analog input level. Codes are kept exact; volts are kept as typed.
struct AnalogValue {
  bool is_volts = false;
  double volts = 0;  // when is_volts
  int code = 0;      // when !is_volts

  double as_volts() const { return is_volts ? volts : kInputScale.volts(code); }
  // The code the converter ideally delivers for this level.
  int as_code() const;
};

// Parses "600" (0..1023) or "1.65V" / "1.65 V" (0..3.3). Throws UsageError.
AnalogValue parse_analog(const std::string& text);

// "1.250 s", "50.000 ms", "100 us": a duration for people to read.
std::string format_duration(Cycles cycles);

}  // namespace sim::cli
