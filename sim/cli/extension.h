// The seam through which outputs and extra inputs join a run of trundor-sim
// without touching the run loop. An extension is a small class in its own
// file: it registers its options on the `run` subcommand, checks them and
// opens its outputs before the run, and gets called at the start (where a
// writer attaches itself to the record, to write as events happen), after
// each slice of simulated time, on each report line, for the summary and
// at the end.
// To add one: write the class, and add one line to extensions.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "chip/sysclk.h"

namespace sim {
class Board;
class Emulator;
class Record;
}  // namespace sim

namespace sim::cli {

class Outputs;
class Session;

// One report line: printed every --every of simulated time.
struct ReportLine {
  Cycles t = 0;
  double an1_volts = 0, an5_volts = 0;  // the inputs applied (without noise)
  int an1_code = 0, an5_code = 0;
  std::string left, right;              // "forward", "back", "hold", "off"
  std::string status_text;              // what the firmware's status line shows, if known
  bool has_status_text = false;
  std::vector<std::string> extra;       // columns added by extensions, printed as they stand
};

// What a finished run comes to.
struct Summary {
  Cycles simulated = 0;
  Cycles asked = 0;              // the --for of the run
  double wall_seconds = 0;       // writing the outputs included
  double speed = 0;              // simulated / wall time
  uint64_t instructions = 0;
  std::string stopped_early;     // why the run ended before --for, empty if it did not
  std::string interrupted_by;    // "SIGINT" or "SIGTERM" if a signal ended it
  int exit_status = 0;           // 0 clean, 1 firmware fault, 2 an output failed, 128 + signal
};

class Extension {
 public:
  virtual ~Extension() = default;

  // Registers the options on the run subcommand.
  virtual void add_options(CLI::App& run) = 0;
  // After parsing, before the image is loaded: checks the values and opens
  // the outputs (through `outputs`, which keeps them apart from each other
  // and from the inputs). Throws UsageError for a bad value.
  virtual void check(Outputs&) {}
  // The board is powered and the image loaded; time is 0. Still before the
  // first instruction: may throw UsageError.
  virtual void start(Session&) {}
  // After each slice of simulated time (at most Session::slice() long).
  virtual void after_slice(Session&) {}
  // The emulator stopped before the slice's end for a debugger
  // (Emulator::last_halt()); simulated time stands still until this returns.
  virtual void halted(Session&) {}
  // A debugger held the board and lets it go on: wall time passed while
  // simulated time stood still (or went back to the past).
  virtual void resumed(Session&) {}
  // The run loop has ended (however): a last look before the summary.
  virtual void run_ended(Session&) {}
  // Before a report line is printed; may append columns to line.extra.
  virtual void on_line(Session&, ReportLine&) {}
  // Extra lines for the summary, e.g. "SPI frames 12345".
  virtual void summary_lines(Session&, std::vector<std::string>&) {}
  // Extra fields for the summary of the run record (--json).
  virtual void add_to_summary(Session&, nlohmann::ordered_json&) {}
  // The run is over, however it ended: the last of the outputs. The run
  // puts the files in place after this.
  virtual void finish(Session&, const Summary&) {}
};

// Every extension the command knows, in the order their hooks run.
std::vector<std::unique_ptr<Extension>> make_extensions();

}  // namespace sim::cli
