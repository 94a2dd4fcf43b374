#include "cli/scenario.h"

#include <gtest/gtest.h>

#include <set>

namespace sim::cli {
namespace {

double code_volts(double code) { return code * 3.3 / 1023; }

TEST(Scenario, StepsAndRampsBetweenPoints) {
  Scenario s = parse_scenario(R"({
    "an1": [{"at": "100ms", "level": 200},
            {"at": "300ms", "level": 600, "ramp": true},
            {"at": "400ms", "level": "3.3V"}],
    "an5": 1000,
    "for": "2s"})", "t");
  struct { uint64_t ms; double code; } expect[] = {
      {0, 200},    // before the first point: the first level
      {100, 200},  {200, 400}, {250, 500},  // halfway and three quarters up the ramp
      {300, 600},  {399, 600},  // a step holds until its time
      {400, 1023}, {5000, 1023},
  };
  for (const auto& e : expect) {
    EXPECT_NEAR(s.an1.volts_at(ms_to_cycles(e.ms)), code_volts(e.code), 1e-9) << e.ms << " ms";
    EXPECT_EQ(kInputScale.code(s.an1.volts_at(ms_to_cycles(e.ms))), static_cast<int>(e.code)) << e.ms << " ms";
  }
  EXPECT_EQ(kInputScale.code(s.an5.volts_at(ms_to_cycles(1234))), 1000);
  ASSERT_TRUE(s.run_for.has_value());
  EXPECT_EQ(*s.run_for, ms_to_cycles(2000));
}

TEST(Scenario, NoiseIsBoundedRepeatableAndClamped) {
  Scenario s = parse_scenario(R"({"an1": 500, "an5": 0, "noise": {"codes": 3, "seed": 7}})", "t");
  Scenario again = parse_scenario(R"({"an1": 500, "an5": 0, "noise": {"codes": 3, "seed": 7}})", "t");
  Scenario other_seed = parse_scenario(R"({"an1": 500, "an5": 0, "noise": {"codes": 3, "seed": 8}})", "t");
  std::set<int> seen;
  int differs = 0;
  for (Cycles t = 0; t < 2000; t += 7) {
    const int code = kInputScale.code(s.an1.volts_at(t));
    EXPECT_GE(code, 497);
    EXPECT_LE(code, 503);
    EXPECT_EQ(code, kInputScale.code(again.an1.volts_at(t)));  // a function of seed and time only
    EXPECT_GE(kInputScale.code(s.an5.volts_at(t)), 0);         // clamped at the bottom of the range
    differs += kInputScale.code(other_seed.an1.volts_at(t)) != code;
    seen.insert(code);
  }
  EXPECT_EQ(seen.size(), 7u);  // every offset -3..+3 occurs
  EXPECT_GT(differs, 100);
  EXPECT_DOUBLE_EQ(s.an1.nominal_volts_at(100), code_volts(500));
}

TEST(Scenario, BadFilesGiveOneLineErrors) {
  const char* bad[] = {
      R"({"an1": [{"at": "1s", "level": 5}, {"at": "0s", "level": 6}]})",  // out of order
      R"({"an2": 5})",                                                     // unknown input
      R"({"an1": [{"at": "1s", "level": 5, "slope": 1}]})",                // unknown key in a point
      R"({"an1": [{"at": 100, "level": 5}]})",                             // time without unit
      R"({"an1": [{"level": 5}]})",                                        // no time
      R"({"an1": 1024})",                                                  // out of range
      R"({"an1": "4V"})",
      R"({"an1": []})",
      R"({"noise": {"codes": -1}})",
      R"({"an1": 5,)",                                                     // not JSON
      R"([1, 2])",
  };
  for (const char* text : bad) {
    try {
      parse_scenario(text, "s.json");
      ADD_FAILURE() << "accepted " << text;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(load_scenario("no/such/scenario.json"), UsageError);
}

}  // namespace
}  // namespace sim::cli
