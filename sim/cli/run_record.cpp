#include "cli/run_record.h"

namespace sim::cli {
namespace {

// A firmware caught in an exception loop faults millions of times; the
// record keeps the first ones and the count.
constexpr size_t kKeptNotes = 1000;

nlohmann::json notes(const std::vector<Note>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (size_t i = 0; i < list.size() && i < kKeptNotes; ++i)
    out.push_back({{"t_ns", cycles_to_ns(list[i].t)}, {"source", list[i].source}, {"what", list[i].what}});
  return out;
}

}  // namespace

nlohmann::json make_run_record(const RecordLog& record, const Summary& summary, const std::vector<ReportLine>& lines) {
  nlohmann::json reset_ns = nlohmann::json::array();
  for (size_t i = 0; i < record.resets.size() && i < kKeptNotes; ++i) reset_ns.push_back(cycles_to_ns(record.resets[i]));

  nlohmann::json s = {
      {"simulated_ns", cycles_to_ns(summary.simulated)},
      {"wall_s", summary.wall_seconds},
      {"speed", summary.speed},
      {"instructions", summary.instructions},
      {"resets", record.resets.size()},
      {"reset_ns", reset_ns},
      {"faults", notes(record.faults)},
      {"fault_count", record.faults.size()},
      {"gaps", notes(record.gaps)},
      {"gap_count", record.gaps.size()},
      {"exit_status", summary.exit_status},
  };
  if (!summary.stopped_early.empty()) s["stopped_early"] = summary.stopped_early;

  nlohmann::json line_list = nlohmann::json::array();
  for (const auto& l : lines) {
    nlohmann::json j = {{"t_ns", cycles_to_ns(l.t)}, {"an1", l.an1_code}, {"an5", l.an5_code},
                        {"an1_v", l.an1_volts},      {"an5_v", l.an5_volts}, {"left", l.left},
                        {"right", l.right}};
    if (l.has_status_text) j["status"] = l.status_text;
    line_list.push_back(std::move(j));
  }

  nlohmann::json pins = nlohmann::json::array();
  for (const auto& e : record.pins) {
    pins.push_back({{"t_ns", cycles_to_ns(e.t)}, {"pin", record.name(e)}, {"dir", e.output ? "out" : "in"}, {"level", e.level ? 1 : 0}});
  }
  return {{"summary", std::move(s)}, {"lines", std::move(line_list)}, {"pins", std::move(pins)}};
}

}  // namespace sim::cli
