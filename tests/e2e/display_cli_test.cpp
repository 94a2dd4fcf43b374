// The display options of trundor-sim on the display test image, as a user
// runs them: the screenshot at the end and at a moment, the SPI log, and the
// bit-level trace, which an independent SPI decoder (sigrok) must read as
// the same bytes as the log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "display_expectation.h"
#include "parts/png_writer.h"
#include "sim_command.h"

namespace {

using namespace display_expectation;

std::vector<uint16_t> png_as_rgb565(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!sim::read_png_rgb(path, w, h, rgb) || w != kPanelW || h != kPanelH) return {};
  std::vector<uint16_t> px;
  for (size_t i = 0; i < rgb.size(); i += 3)
    px.push_back(uint16_t((rgb[i] >> 3) << 11 | (rgb[i + 1] >> 2) << 5 | rgb[i + 2] >> 3));
  return px;
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(DisplayOptions, ScreenshotAtTheEndShowsTheLastOrientationAndEarlierShowsBlack) {
  e2e::ScratchDir dir;
  const auto r = e2e::run_trundor_sim({"run", e2e::target_image("display-test.elf"), "--for", "1s", "--quiet", "--png",
                                       dir.path("end.png")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SPI frames "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("display: running, awake, display on, MADCTL 0xE8"), std::string::npos) << r.out;
  const std::vector<uint16_t> end = png_as_rgb565(dir.path("end.png"));
  EXPECT_TRUE(end == panel_after(3)) << "end.png is not the picture of the last orientation";

  // 100 ms in, the controller is still in its reset wait: the panel is dark.
  const auto early = e2e::run_trundor_sim({"run", e2e::target_image("display-test.elf"), "--for", "1s", "--quiet",
                                           "--png", dir.path("early.png"), "--png-at", "100ms"});
  ASSERT_EQ(early.status, 0) << early.out << early.err;
  const std::vector<uint16_t> dark = png_as_rgb565(dir.path("early.png"));
  EXPECT_EQ(dark, std::vector<uint16_t>(size_t(kPanelW) * kPanelH, 0));
}

TEST(DisplayOptions, BadCombinationsAreUsageErrors) {
  e2e::ScratchDir dir;
  const std::string image = e2e::target_image("display-test.elf");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", image, "--png-at", "10ms"},
        std::vector<std::string>{"run", image, "--spi-bits"},
        std::vector<std::string>{"run", image, "--for", "100ms", "--png", dir.path("x.png"), "--png-at", "1s"},
        std::vector<std::string>{"run", image, "--png", dir.path("no/such/dir/x.png")}}) {
    const auto r = e2e::run_trundor_sim(args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.out << r.err;
  }
}

// The log and the trace of the start-up (the 86 script bytes) and the first
// words of the screen clear: every selected frame of the log, split into
// bytes high first, is what the decoder reads off the sck/sdo/cs wires.
TEST(DisplayOptions, DecoderReadsTheLoggedBytesFromTheBitLevelTrace) {
  e2e::ScratchDir dir;
  const auto r = e2e::run_trundor_sim({"run", e2e::target_image("display-test.elf"), "--for", "300ms", "--quiet",
                                       "--spi-log", dir.path("spi.jsonl"), "--vcd", dir.path("trace.vcd"),
                                       "--spi-bits", "--json", dir.path("run.json")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The run stops at the first instruction block that ends at or after
  // 300 ms, and the trace goes on to there.
  // The record's last line is its summary.
  const std::string record = e2e::read_file(dir.path("run.json"));
  const size_t last = record.rfind('\n', record.size() - 2);
  const auto summary = nlohmann::json::parse(record.substr(last == std::string::npos ? 0 : last + 1));
  ASSERT_EQ(summary.at("type"), "summary");
  const uint64_t end_ns = summary.at("simulated_ns");
  ASSERT_GE(end_ns, 300'000'000u);
  std::vector<std::string> logged;
  std::istringstream log(e2e::read_file(dir.path("spi.jsonl")));
  size_t lines = 0;
  for (std::string line; std::getline(log, line); lines++) {
    const auto f = nlohmann::json::parse(line);
    const int bits = f.at("bits");
    const uint64_t t = f.at("t_ns");
    if (f.at("cs") != 0) continue;  // the controller (and the decoder) ignore it
    const uint32_t value = f.at("value");
    for (int k = 0, shift = bits - 8; shift >= 0; k++, shift -= 8) {
      // A byte counts once its last bit has been sampled (SCK rising, half a
      // 50 ns bit in) before the run ends.
      if (t + uint64_t(k + 1) * 8 * 50 - 25 > end_ns) break;
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", (value >> shift) & 0xFF);
      logged.push_back(hex);
    }
  }
  ASSERT_GT(lines, 86u);
  ASSERT_GE(logged.size(), 86u);
  EXPECT_EQ(logged[0], "EF");

  // One sample per SYSCLK cycle (25 ns) keeps every edge of the 20 MHz
  // clock: SCK1 on RB14, SDO1 on RB11, CS on RB1 (the README's command).
  const std::string decoded = output_of("sigrok-cli -I vcd:downsample=25 -i '" + dir.path("trace.vcd") +
                                        "' -P spi:clk=RB14:mosi=RB11:cs=RB1:cpol=0:cpha=0:wordsize=8 -A spi=mosi-data");
  std::vector<std::string> bytes;
  std::istringstream in(decoded);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("spi-1: ", 0) == 0) bytes.push_back(line.substr(7));
  ASSERT_EQ(bytes.size(), logged.size()) << decoded.substr(0, 400);
  EXPECT_EQ(bytes, logged);
}

}  // namespace
