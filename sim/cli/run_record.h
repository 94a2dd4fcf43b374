// The machine-readable record of a run (what --json writes):
//   {"summary": {"simulated_ns", "wall_s", "speed", "instructions", "resets", "reset_ns",
//                "faults": [{"t_ns", "source", "what"}], "fault_count", "gaps": [...], "gap_count",
//                "exit_status", "stopped_early"},
// (faults, gaps and reset times list the first 1000; the counts are complete)
//    "lines": [{"t_ns", "an1", "an5", "an1_v", "an5_v", "left", "right", "status"}],
//    "pins": [{"t_ns", "pin", "dir": "out"|"in", "level": 0|1}, ...]}
// Pins list every change of direction or level in time order. Two runs of
// the same image with the same inputs give the same record except wall_s and speed.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "cli/extension.h"
#include "core/record.h"
#include "chip/sysclk.h"

namespace sim::cli {

nlohmann::json make_run_record(const RecordLog& record, const Summary& summary, const std::vector<ReportLine>& lines);

}  // namespace sim::cli
