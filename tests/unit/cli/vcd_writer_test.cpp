#include "cli/vcd_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace sim::cli {
namespace {

// The pins a board trace shows, and its two motors, as lines of a record.
struct Layout {
  Record record;
  VcdLayout vcd;
  Layout() {
    for (const char* pin : {"RA1", "RA2", "RA3", "RB0", "RB1", "RB2", "RB3", "RB10", "RB11", "RB13"})
      vcd.pins.push_back({record.add_trace(pin), pin});
    vcd.motors = {{"left_motor", id("RA2"), id("RA3")}, {"right_motor", id("RB13"), id("RB10")}};
  }
  TraceId id(const char* name) const { return record.find_trace(name); }
  std::vector<PinEvent> events(std::initializer_list<std::tuple<Cycles, const char*, bool, bool>> list) const {
    std::vector<PinEvent> out;
    for (const auto& [t, pin, output, level] : list) out.push_back({t, id(pin), output, level});
    return out;
  }
};
const Layout kBoard;

// The left motor's set-up, then forward, then back through hold (break
// before make), as the port model records it; RB1 toggles on the way.
std::vector<PinEvent> left_motor_events() {
  return kBoard.events({
      {40, "RA2", true, false},  {41, "RA3", true, false},  // both outputs, low: hold
      {80, "RA2", true, true},                              // forward
      {80, "RB1", true, true},   {81, "RB1", true, false},
      {120, "RA2", true, false}, {121, "RA3", true, true},  // hold for one cycle, then back
      {160, "RA3", false, true},                            // RA3 back to input: off
  });
}

// Reads a VCD back into (time in ns, signal name) -> value.
std::map<std::pair<uint64_t, std::string>, std::string> changes(const std::string& vcd) {
  std::map<std::string, std::string> names;
  std::map<std::pair<uint64_t, std::string>, std::string> out;
  std::istringstream in(vcd);
  std::string line;
  uint64_t t = 0;
  while (std::getline(in, line)) {
    if (line.rfind("$var", 0) == 0) {
      std::istringstream w(line);
      std::string var, type, size, id, name;
      w >> var >> type >> size >> id >> name;
      names[id] = name;
    } else if (!line.empty() && line[0] == '#') {
      t = std::stoull(line.substr(1));
    } else if (!line.empty() && line[0] == 'r') {
      const auto space = line.find(' ');
      out[{t, names.at(line.substr(space + 1))}] = line.substr(1, space - 1);
    } else if (line.size() >= 2 && (line[0] == '0' || line[0] == '1' || line[0] == 'z')) {
      out[{t, names.at(line.substr(1))}] = line.substr(0, 1);
    }
  }
  return out;
}

TEST(VcdWriter, PinsAndMotorStateFollowTheRecord) {
  std::ostringstream out;
  write_vcd(out, left_motor_events(), 400, kBoard.vcd);
  const auto c = changes(out.str());
  using K = std::pair<uint64_t, std::string>;
  const std::map<K, std::string> expected = {
      {{0, "RA1"}, "z"},  {{0, "RA2"}, "z"},  {{0, "RA3"}, "z"},  {{0, "RB0"}, "z"},
      {{0, "RB1"}, "z"},  {{0, "RB2"}, "z"},  {{0, "RB3"}, "z"},  {{0, "RB10"}, "z"},
      {{0, "RB11"}, "z"}, {{0, "RB13"}, "z"}, {{0, "left_motor"}, "0"}, {{0, "right_motor"}, "0"},
      {{1000, "RA2"}, "0"},                                    // still off: RA3 undriven
      {{1025, "RA3"}, "0"}, {{1025, "left_motor"}, "1"},       // hold
      {{2000, "RA2"}, "1"}, {{2000, "RB1"}, "1"}, {{2000, "left_motor"}, "2"},
      {{2025, "RB1"}, "0"},
      {{3000, "RA2"}, "0"}, {{3000, "left_motor"}, "1"},
      {{3025, "RA3"}, "1"}, {{3025, "left_motor"}, "3"},
      {{4000, "RA3"}, "z"}, {{4000, "left_motor"}, "0"},
  };
  EXPECT_EQ(c, expected);
  // The dump runs to the end of the run.
  EXPECT_NE(out.str().find("\n#10000\n"), std::string::npos);
}

TEST(VcdWriter, SameTimeChangesCollapseToTheFinalValue) {
  std::ostringstream out;
  write_vcd(out, kBoard.events({{40, "RB0", true, true}, {40, "RB0", true, false}, {40, "RB2", true, true}}), 40,
            kBoard.vcd);
  const std::string text = out.str();
  const auto c = changes(text);
  EXPECT_EQ(c.at({1000, "RB0"}), "0");  // high and low in one cycle: only the final low shows
  EXPECT_EQ(c.at({1000, "RB2"}), "1");
  const std::string block = text.substr(text.find("#1000\n") + 6);
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 2) << block;
}

// An independent reader: the logic-analyser software must take the file.
TEST(VcdWriter, SigrokOpensTheDump) {
  if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli not installed";
  const auto path = std::filesystem::temp_directory_path() / ("trundor-vcd-" + std::to_string(::getpid()) + ".vcd");
  {
    std::ofstream f(path);
    write_vcd(f, left_motor_events(), 400, kBoard.vcd);
  }
  const std::string cmd = "sigrok-cli -I vcd -i " + path.string() + " -O csv 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = ::pclose(p);
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("RA1, RA2, RA3, RB0, RB1, RB2, RB3, RB10, RB11, RB13"), std::string::npos) << text;
  // 10001 samples at 1 ns after the header lines: the file was read to its end.
  size_t rows = 0;
  for (char ch : text) rows += ch == '\n';
  EXPECT_GT(rows, 10000u) << text.substr(0, 400);
}

}  // namespace
}  // namespace sim::cli
