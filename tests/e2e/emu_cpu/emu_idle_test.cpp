// Idle loops counted on instead of run, and the display driver's word
// loop run many iterations at a time: every image gives the same record,
// panel and instruction count with these fast paths on as with them off,
// and a loop that changes one word, one register or HI each time is run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "emu_probe.h"

namespace {

using sim::Cycles;
using sim::Emulator;

// Everything a user of the simulator sees of a run.
struct Outcome {
  std::vector<std::tuple<Cycles, std::string, bool, bool>> pins;
  std::vector<std::tuple<Cycles, bool, bool, int, uint32_t>> frames;
  std::vector<std::tuple<Cycles, std::string, uint8_t>> uart;
  std::vector<std::tuple<Cycles, std::string, std::string>> faults, gaps;
  std::vector<Cycles> resets;
  std::vector<uint16_t> panel;
  std::vector<uint8_t> ram;  // what the firmware left in memory (its stack too)
  std::string terminal;
  uint64_t instructions = 0, interrupts = 0;
  Cycles cpu_cycles = 0, skipped = 0;
  uint64_t word_loop_frames = 0;
};

struct ImageCase {
  const char* name;
  const char* image;
  Cycles length;
  bool idles;  // has loops to skip
  bool fills;  // sends runs of equal words through the display driver's word loop
  std::function<void(sim::Board&)> inputs;
};

void PrintTo(const ImageCase& s, std::ostream* os) { *os << s.name; }

// Runs `setup` to its end, in slices of `slice` cycles.
Outcome run(const ImageCase& setup, Emulator::IdleLoops idle_loops, Cycles slice) {
  sim::Board board;
  sim::RecordLog r(board.chip().record());
  Emulator emu(board.chip(), idle_loops);
  if (setup.inputs) setup.inputs(board);
  emu.load(setup.image[0] == '/' ? std::string(setup.image) : e2e::image_path(setup.image));
  for (Cycles t = 0; t < setup.length;) {
    t = std::min(t + slice, setup.length);
    const auto result = emu.run_until(t);
    EXPECT_TRUE(result.ok()) << result.reason;
    if (!result.ok()) break;
  }
  Outcome o;
  for (const auto& e : r.pins) o.pins.emplace_back(e.t, r.name(e), e.output, e.level);
  for (const auto& f : r.spi_frames) o.frames.emplace_back(f.t, f.dc, f.cs, f.bits, f.value);
  for (const auto& b : r.uart_bytes) o.uart.emplace_back(b.t, sim::uart_direction_name(b.direction), b.value);
  for (const auto& n : r.faults) o.faults.emplace_back(n.t, n.source, n.what);
  for (const auto& n : r.gaps) o.gaps.emplace_back(n.t, n.source, n.what);
  o.resets = r.resets;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) o.panel.push_back(board.display().pixel(x, y));
  o.ram = emu.read_memory(0x80000000, sim::memory::kRam.size);
  o.terminal = board.terminal().received();
  o.instructions = emu.instructions();
  o.interrupts = emu.interrupts_taken();
  o.cpu_cycles = emu.cpu_cycles();
  o.skipped = emu.skipped_cycles();
  o.word_loop_frames = emu.word_loop_frames();
  return o;
}

uint16_t ramp(Cycles t) { return static_cast<uint16_t>(t / 1000 % 1024); }

class IdleLoopsOnAndOff : public ::testing::TestWithParam<ImageCase> {};

TEST_P(IdleLoopsOnAndOff, GiveTheSameRun) {
  const ImageCase& setup = GetParam();
  // The skipping run is cut into odd slices, so that loops are found again
  // after each return from run_until().
  const Outcome off = run(setup, Emulator::IdleLoops::Run, setup.length);
  const Outcome on = run(setup, Emulator::IdleLoops::Skip, 52'117);
  EXPECT_EQ(off.skipped, 0u);
  EXPECT_EQ(on.skipped > 0, setup.idles);
  EXPECT_EQ(off.word_loop_frames, 0u);
  EXPECT_EQ(on.word_loop_frames > 0, setup.fills);
  EXPECT_FALSE(off.frames.empty() && off.uart.empty()) << "a run that shows nothing compares nothing";
  EXPECT_EQ(on.pins, off.pins);
  EXPECT_EQ(on.frames, off.frames);
  EXPECT_EQ(on.uart, off.uart);
  EXPECT_EQ(on.faults, off.faults);
  EXPECT_EQ(on.gaps, off.gaps);
  EXPECT_EQ(on.resets, off.resets);
  EXPECT_TRUE(on.panel == off.panel);
  EXPECT_TRUE(on.ram == off.ram) << "the same RAM at the end";
  EXPECT_EQ(on.terminal, off.terminal);
  EXPECT_EQ(on.instructions, off.instructions);
  EXPECT_EQ(on.interrupts, off.interrupts);
  EXPECT_EQ(on.cpu_cycles, off.cpu_cycles);
  std::printf("%s: %.0f %% of the CPU's time skipped, %llu of %zu SPI frames sent as runs\n", setup.name,
              100.0 * on.skipped / on.cpu_cycles, static_cast<unsigned long long>(on.word_loop_frames), on.frames.size());
}

INSTANTIATE_TEST_SUITE_P(
    Images, IdleLoopsOnAndOff,
    ::testing::Values(
        ImageCase{"trundor_constant_inputs", "trundor.elf", sim::ms_to_cycles(1500), true, true,
              [](sim::Board& b) {
                b.set_an1_code([](Cycles) { return uint16_t(600); });
                b.set_an5_code([](Cycles) { return uint16_t(300); });
              }},
        ImageCase{"trundor_ramp", "trundor.elf", sim::ms_to_cycles(1500), true, true,
              [](sim::Board& b) {
                b.set_an1_code(ramp);
                b.set_an5_code([](Cycles t) { return uint16_t(1023 - ramp(t)); });
              }},
        ImageCase{"display_test", "display-test.elf", sim::ms_to_cycles(1500), true, true, nullptr},
        ImageCase{"gfx_demo", "gfx-demo.elf", sim::ms_to_cycles(1500), true, true, nullptr},
        // The console polls U2STA for received bytes.
        ImageCase{"console_typed_lines", "console-demo.elf", sim::ms_to_cycles(80), true, false,
              [](sim::Board& b) { b.terminal().type("hello\rtrundor 42\r"); }},
        // The MIPS16e build: its loops are watched from MIPS16e blocks.
        ImageCase{"trundor_mips16e_ramp", TRUNDOR_MIPS16_TARGET_DIR "/trundor.elf", sim::ms_to_cycles(1500), true, true,
              [](sim::Board& b) {
                b.set_an1_code(ramp);
                b.set_an5_code([](Cycles t) { return uint16_t(1023 - ramp(t)); });
              }}),
    [](const auto& info) { return std::string(info.param.name); });

// The probe's loops, started by writing `idle_mode` between two runs.
class ProbeOutcome {
 public:
  ProbeOutcome(uint32_t mode, Emulator::IdleLoops idle_loops) : emu_(board_.chip(), idle_loops) {
    emu_.load(e2e::image_path("emu-idle.elf"));
    run_to(sim::ms_to_cycles(1));  // waiting for a mode (an idle loop itself)
    emu_.write_memory(*emu_.symbol("idle_mode"), {uint8_t(mode), 0, 0, 0});
    run_to(sim::ms_to_cycles(3));
  }
  void run_to(Cycles t) {
    const auto result = emu_.run_until(t);
    ASSERT_TRUE(result.ok()) << result.reason;
  }
  // When RA0 went high, or 0.
  Cycles ra0_high() const {
    for (const auto& e : log_.pins)
      if (log_.name(e) == "RA0" && e.output && e.level) return e.t;
    return 0;
  }
  uint32_t count() const {
    const auto bytes = emu_.read_memory(*emu_.symbol("idle_count"), 4);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
  }
  uint64_t instructions() const { return emu_.instructions(); }
  Cycles skipped() const { return emu_.skipped_cycles(); }

 private:
  sim::Board board_;
  sim::RecordLog log_{board_.chip().record()};
  Emulator emu_;
};

// A loop that changes one thing each time is run to its end, as without
// the skipping, and an idle loop is skipped; either way the same time.
// Loops 5-7 poll Count (5 from the other view of flash, whose CP0 accesses
// must be seen as well); 7 waits for a bit of it, which no skipping may
// assume to stay as it is, so that loop runs. Loop 8 polls SPI1STAT, which
// changes only when a byte has shifted out, so it is skipped up to each
// byte's end; loop 9 polls TMR5, which goes up with time alone: it runs.
// Loop 10 counts in the delay slot of the branch that tests the count.
// Loop 11 polls RAM that the DMA writes at a clock event: that event must
// stop the skipping, though the loop reads no SFR that it changes.
TEST(IdleLoops, OnlyLoopsThatChangeNothingAreSkipped) {
  struct Case {
    uint32_t mode;
    bool ends;
    bool loop_skipped;  // all but a few of its iterations
    uint32_t count;     // idle_count at the end
  };
  for (const Case c : {Case{1, false, true, 0}, Case{2, true, false, 5000}, Case{3, true, false, 0},
                       Case{4, true, false, 0}, Case{5, true, true, 0}, Case{6, true, true, 0},
                       Case{7, true, false, 0}, Case{8, true, true, 0}, Case{9, true, false, 0},
                       Case{10, true, false, 0}, Case{11, true, true, 1}}) {
    SCOPED_TRACE("loop " + std::to_string(c.mode));
    const ProbeOutcome off(c.mode, Emulator::IdleLoops::Run);
    const ProbeOutcome on(c.mode, Emulator::IdleLoops::Skip);
    EXPECT_EQ(on.ra0_high(), off.ra0_high());
    EXPECT_EQ(on.ra0_high() != 0, c.ends);
    EXPECT_EQ(on.count(), off.count());
    EXPECT_EQ(on.count(), c.count);
    EXPECT_EQ(on.instructions(), off.instructions());
    // The 1 ms wait for a mode and the idle loop after the end are
    // skipped too: of the 3 ms only the loops that run (at least 0.3 ms)
    // and a few iterations of the others run.
    EXPECT_EQ(on.skipped() > sim::ms_to_cycles(3) - 2000, c.loop_skipped) << on.skipped();
  }
}

}  // namespace
