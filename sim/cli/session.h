// One run of an image on the simulated board, as the extensions see it: the
// board, the emulator, the record, the settings and a few controls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/extension.h"
#include "core/record.h"
#include "cli/scenario.h"

namespace sim::cli {

struct RunSettings {
  std::string image;
  AnalogSignal an1{kInputScale}, an5{kInputScale};
  Cycles run_for = ms_to_cycles(1000);
  Cycles every = ms_to_cycles(50);
  bool quiet = false;
};

class Session {
 public:
  Session(Board& board, Emulator& emulator, const RunSettings& settings,
          const std::vector<std::unique_ptr<Extension>>& extensions)
      : board_(board),
        emulator_(emulator),
        settings_(settings),
        extensions_(extensions),
        an1_(settings.an1),
        an5_(settings.an5) {}

  Board& board() { return board_; }
  Emulator& emulator() { return emulator_; }
  Record& record();
  const RunSettings& settings() const { return settings_; }
  // The analog inputs the board gets, from the settings; a debugger may
  // turn a knob during the run (AnalogSignal::hold_from).
  AnalogSignal& an1() { return an1_; }
  AnalogSignal& an5() { return an5_; }

  // The longest stretch of simulated time between two after_slice calls.
  Cycles slice() const { return slice_; }
  // An extension that must act more often (a terminal polling the keyboard) asks for shorter slices.
  void limit_slice(Cycles max) { if (max > 0 && max < slice_) slice_ = max; }

  // Makes a slice end exactly at time t (a screenshot at a given moment, say);
  // after_slice then sees now() == t.
  void stop_at(Cycles t) { stops_.insert(t); }
  // The earliest requested stop after `now`, or UINT64_MAX.
  Cycles next_stop(Cycles now) const {
    auto it = stops_.upper_bound(now);
    return it == stops_.end() ? UINT64_MAX : *it;
  }

  // Ends the run at the end of the current slice (the user quit, say).
  void stop(std::string why) { stop_reason_ = std::move(why); }
  const std::string& stop_reason() const { return stop_reason_; }

  // A check the user asked for failed: the run ends with status 1 (stop()
  // ends it early as well).
  void fail(std::string why) {
    if (failed_.empty()) failed_ = std::move(why);
  }
  const std::string& failed() const { return failed_; }

  // Tells every extension that a debugger let the board go on (Extension::resumed).
  void resumed();

  // The run record's summary with every extension's fields added.
  nlohmann::ordered_json summary_fields(const Summary& summary);

 private:
  Board& board_;
  Emulator& emulator_;
  const RunSettings& settings_;
  const std::vector<std::unique_ptr<Extension>>& extensions_;
  Cycles slice_ = ms_to_cycles(50);
  std::set<Cycles> stops_;
  std::string stop_reason_;
  std::string failed_;
  AnalogSignal an1_, an5_;
};

}  // namespace sim::cli
