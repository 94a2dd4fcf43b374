#include "cli/run_record.h"

#include <gtest/gtest.h>

namespace sim::cli {
namespace {

TEST(RunRecord, CarriesPinsLinesAndSummary) {
  Record record;
  const TraceId ra2 = record.add_trace("RA2");
  RecordLog r(record);
  record.pin({40, ra2, true, true});
  record.gap(80, "bus", "CNCONA");
  record.reset(400);
  Summary s;
  s.simulated = 4000;
  s.exit_status = 1;
  ReportLine line;
  line.t = 2000;
  line.an1_code = 600;
  line.left = "forward";
  line.right = "off";
  line.status_text = "150 0";
  line.has_status_text = true;
  const auto j = make_run_record(r, s, {line});
  EXPECT_EQ(j["pins"], nlohmann::json::parse(R"([{"t_ns": 0, "pin": "RA2", "dir": "in", "level": 0},
                                                  {"t_ns": 1000, "pin": "RA2", "dir": "out", "level": 1}])"));
  EXPECT_EQ(j["summary"]["simulated_ns"], 100000);
  EXPECT_EQ(j["summary"]["resets"], 1);
  EXPECT_EQ(j["summary"]["reset_ns"], nlohmann::json::array({10000}));
  EXPECT_EQ(j["summary"]["gaps"][0]["what"], "CNCONA");
  EXPECT_EQ(j["summary"]["exit_status"], 1);
  EXPECT_EQ(j["lines"][0]["t_ns"], 50000);
  EXPECT_EQ(j["lines"][0]["status"], "150 0");
  EXPECT_EQ(j["lines"][0]["left"], "forward");
}

// A firmware in an exception loop faults millions of times: the record keeps
// the first thousand and the full count.
TEST(RunRecord, KeepsTheFirstFaultsOfAStorm) {
  Record record;
  RecordLog r(record);
  for (int i = 0; i < 5000; ++i) record.fault(static_cast<Cycles>(i), "cpu", "reserved instruction");
  const auto j = make_run_record(r, Summary{}, {});
  EXPECT_EQ(j["summary"]["faults"].size(), 1000u);
  EXPECT_EQ(j["summary"]["fault_count"], 5000);
  EXPECT_EQ(j["summary"]["faults"][999]["t_ns"], 999 * 25);
}

}  // namespace
}  // namespace sim::cli
