// The display driver's word loop run many iterations at a time, seen on
// the wire: the trundor image's boot fill, which the Timer5 tick
// interrupts again and again, shows the same SPI frames at the same cycles
// with the fast path as without, and a listener on SDO1 that wants every
// frame as it comes turns the fast path off.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emu_probe.h"

namespace {

using sim::Cycles;
using sim::Emulator;

constexpr size_t kScreenWords = 240 * 320;
constexpr Cycles kWordPeriod = 38;  // the loop's pace when nothing stops it

struct FillRun {
  sim::Board board;
  sim::RecordLog record{board.chip().record()};
  Emulator emu;
  std::vector<Cycles> ticks;

  explicit FillRun(Emulator::IdleLoops fast_paths) : emu(board.chip(), fast_paths) {
    board.chip().intc().on_event([this](int irq) {
      if (irq == sim::irq::kTimer5) ticks.push_back(board.chip().clock().now());
    });
    emu.load(e2e::image_path("trundor.elf"));
  }
  // In slices that end in the middle of loop iterations.
  void run_to(Cycles end, Cycles slice) {
    for (Cycles t = 0; t < end;) {
      t = std::min(t + slice, end);
      const auto r = emu.run_until(t);
      ASSERT_TRUE(r.ok()) << r.reason;
    }
  }
  // The index of the first pixel word of the boot's whole-screen fill.
  size_t fill_start() const {
    const auto& f = record.spi_frames;
    for (size_t i = 0; i + kScreenWords < f.size(); ++i)
      if (!f[i].dc && f[i].value == 0x2C && f[i + 1].dc && f[i + kScreenWords].dc) return i + 1;
    return f.size();
  }
};

TEST(WordLoopFastPath, TheBootFillInterruptedByTheTickIsTheSameOnTheWire) {
  FillRun off(Emulator::IdleLoops::Run), on(Emulator::IdleLoops::Skip);
  off.run_to(sim::ms_to_cycles(600), sim::ms_to_cycles(600));
  on.run_to(sim::ms_to_cycles(600), 40'013);
  const size_t first = on.fill_start();
  ASSERT_LT(first, on.record.spi_frames.size()) << "no whole-screen fill in the boot";
  const auto& frames = on.record.spi_frames;
  const Cycles begin = frames[first].t, end = frames[first + kScreenWords - 1].t;

  // The tick comes during the fill, and each time the words around it are
  // further apart than the loop's pace.
  size_t ticks = 0, late_words = 0;
  for (Cycles t : on.ticks) ticks += t > begin && t < end;
  for (size_t i = first + 1; i < first + kScreenWords; ++i) late_words += frames[i].t - frames[i - 1].t > kWordPeriod;
  EXPECT_GT(ticks, 50u);
  EXPECT_GE(late_words, ticks);
  EXPECT_GT(on.emu.word_loop_frames(), kScreenWords * 9 / 10);
  EXPECT_EQ(off.emu.word_loop_frames(), 0u);

  ASSERT_EQ(on.record.spi_frames.size(), off.record.spi_frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const sim::SpiFrame &a = frames[i], &b = off.record.spi_frames[i];
    ASSERT_TRUE(a.t == b.t && a.dc == b.dc && a.cs == b.cs && a.bits == b.bits && a.value == b.value)
        << "frame " << i << " at " << a.t << " against " << b.t;
  }
  EXPECT_EQ(on.ticks, off.ticks);
  EXPECT_EQ(on.emu.instructions(), off.emu.instructions());
  EXPECT_EQ(on.emu.interrupts_taken(), off.emu.interrupts_taken());
  for (int y = 0; y < 320; y += 7)
    for (int x = 0; x < 240; x += 5) ASSERT_EQ(on.board.display().pixel(x, y), off.board.display().pixel(x, y));
}

// A logic analyser on SDO1 that takes words one at a time: the runs are
// never offered to it, and it sees every frame when it started.
TEST(WordLoopFastPath, ALineListenerThatTakesNoRunsTurnsItOff) {
  FillRun on(Emulator::IdleLoops::Skip);
  std::vector<Cycles> seen;
  on.board.chip().spi1().sdo().on_word([&seen](const sim::Word& w) {
    if (w.phase == sim::Word::Phase::Started) seen.push_back(w.start);
  });
  on.run_to(sim::ms_to_cycles(600), 40'013);
  EXPECT_EQ(on.emu.word_loop_frames(), 0u);
  ASSERT_EQ(seen.size(), on.record.spi_frames.size());
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], on.record.spi_frames[i].t) << "frame " << i;
  EXPECT_GT(seen.size(), kScreenWords);
}

}  // namespace
