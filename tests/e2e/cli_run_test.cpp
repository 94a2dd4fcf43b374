// trundor-sim runs on the trundor image as a user runs it: the report lines,
// the summary, the exit status and the files it writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

#include "sim_command.h"

namespace {

using e2e::run_trundor_sim;
using nlohmann::json;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Both inputs sweep their whole range twice in five seconds, with noise.
const char* kFiveSecondSweep = R"({
  "an1": [{"at": "0s", "level": 0}, {"at": "1.25s", "level": 1023, "ramp": true},
          {"at": "2.5s", "level": 0, "ramp": true}, {"at": "3.75s", "level": 1023, "ramp": true},
          {"at": "5s", "level": 0, "ramp": true}],
  "an5": [{"at": "0s", "level": "3.3V"}, {"at": "2.5s", "level": "0V", "ramp": true},
          {"at": "5s", "level": "3.3V", "ramp": true}],
  "noise": {"codes": 3, "seed": 11},
  "for": "5s"})";

TEST(CliRun, SameRunTwiceGivesTheSameRecord) {
  e2e::ScratchDir dir;
  e2e::write_file(dir.path("sweep.json"), kFiveSecondSweep);
  json records[2];
  std::string traces[2];
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    const auto r = run_trundor_sim({"run", e2e::target_image("trundor.elf"), "--scenario", dir.path("sweep.json"),
                                    "--for", "1200ms", "--quiet", "--json", dir.path(n + ".json"), "--vcd",
                                    dir.path(n + ".vcd")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    records[i] = json::parse(e2e::read_file(dir.path(n + ".json")));
    // Only the wall-clock figures may differ.
    records[i]["summary"].erase("wall_s");
    records[i]["summary"].erase("speed");
    traces[i] = e2e::read_file(dir.path(n + ".vcd"));
  }
  EXPECT_GT(records[0]["pins"].size(), 100u);
  EXPECT_TRUE(records[0] == records[1]) << "records differ";
  EXPECT_TRUE(traces[0] == traces[1]) << "traces differ";
}

TEST(CliRun, VoltsAreCodesOfFullScale) {
  const auto r = run_trundor_sim({"run", e2e::target_image("trundor.elf"), "--an1", "1.65V", "--an5", "0.1V",
                                  "--for", "800ms", "--every", "100ms"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 8u);
  // 1.65 V is code 512 (averaging to 512), 0.1 V code 31 (averaging to 28).
  EXPECT_NE(lines[7].find("an1  512 (1.650 V)  an5   31 (0.100 V)  left back     right back"), std::string::npos)
      << lines[7];
  EXPECT_NE(lines[7].find("status \"512 28\""), std::string::npos) << lines[7];
}

}  // namespace
