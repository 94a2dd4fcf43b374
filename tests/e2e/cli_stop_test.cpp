// SIGINT and SIGTERM delivered to a running trundor-sim: the run ends at the
// present simulated time with every output complete and in place, the
// summary says so, and the status is 128 + the signal's number. A second
// SIGINT ends the process at once, leaving the files it was to replace as
// they were and no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sim_command.h"

namespace {

struct StopCase {
  const char* name;
  int signal;
  int status;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, EndsTheRunWithCompleteOutputs) {
  const StopCase& c = GetParam();
  e2e::ScratchDir dir;
  e2e::write_file(dir.path("run.json"), "an older record\n");
  e2e::SimProcess sim({"run", e2e::target_image("trundor.elf"), "--for", "1h", "--json", dir.path("run.json"), "--vcd",
                       dir.path("run.vcd"), "--spi-log", dir.path("spi.jsonl")});
  // Well into the run: the record's temporary file has grown past a megabyte.
  ASSERT_TRUE(e2e::wait_until([&] {
    for (const auto& name : e2e::files_in(dir.path("")))
      if (name.rfind("run.json.", 0) == 0 && std::filesystem::file_size(dir.path(name)) > 1'000'000) return true;
    return false;
  }));
  sim.signal(c.signal);
  const auto r = sim.wait();
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::files_in(dir.path("")), (std::vector<std::string>{"run.json", "run.vcd", "spi.jsonl"}));

  const auto record = e2e::read_json_lines(dir.path("run.json"));
  ASSERT_GT(record.size(), 1000u);
  const auto& summary = record.back();
  ASSERT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["interrupted"], c.name);
  EXPECT_EQ(summary["exit_status"], c.status);
  const uint64_t simulated_ns = summary["simulated_ns"];
  EXPECT_GT(simulated_ns, 500'000'000u);
  EXPECT_LT(simulated_ns, 3'600'000'000'000u);
  EXPECT_NE(r.out.find(std::string("\nstopped early: interrupted by ") + c.name + " at "), std::string::npos) << r.out;
  // The trace runs to the moment the run ended; the log holds every frame.
  const std::string vcd = e2e::read_file(dir.path("run.vcd"));
  const std::string end_stamp = std::to_string(simulated_ns);
  EXPECT_EQ(vcd.substr(vcd.rfind('#')), '#' + end_stamp + '\n');
  EXPECT_EQ(e2e::read_json_lines(dir.path("spi.jsonl")).size(), summary["spi_frames"].get<size_t>());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest,
                         ::testing::Values(StopCase{"SIGINT", SIGINT, 130}, StopCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// The trace goes into a pipe that no one reads: the run is stuck writing
// and cannot end cleanly. The second SIGINT ends it at once.
TEST(Stop, ASecondSigintEndsAtOnce) {
  e2e::ScratchDir dir;
  e2e::write_file(dir.path("run.json"), "an older record\n");
  const std::string pipe = dir.path("trace.pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  e2e::SimProcess sim({"run", e2e::target_image("trundor.elf"), "--for", "1h", "--quiet", "--json",
                       dir.path("run.json"), "--vcd", pipe});
  // Stuck: the pipe is about full (it holds 64 KiB at most, less when
  // written in small pieces), the bytes in it stop growing, and the kernel
  // says where the process sleeps, if it says.
  auto queued = [reader] {
    int bytes = 0;
    return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
  };
  ASSERT_TRUE(e2e::wait_until([&] {
    const int before = queued();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string sleeps = e2e::read_file("/proc/" + std::to_string(sim.pid()) + "/wchan");
    const bool writing = sleeps.empty() || sleeps == "0" || sleeps.find("pipe") != std::string::npos;
    return before > 32768 && queued() == before && writing;
  }));
  sim.signal(SIGINT);
  ASSERT_TRUE(e2e::wait_until([&] { return !sim.signal_pending(SIGINT); }));
  sim.signal(SIGINT);
  const auto r = sim.wait(10);
  ::close(reader);
  EXPECT_EQ(r.status, 130) << r.out << r.err;
  EXPECT_EQ(e2e::read_file(dir.path("run.json")), "an older record\n");
  EXPECT_EQ(e2e::files_in(dir.path("")), (std::vector<std::string>{"run.json", "trace.pipe"}));
}

}  // namespace
