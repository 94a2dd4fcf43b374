// The emulator on the trundor image (boot, run, determinism) and on files
// it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

#include "emu_probe.h"

namespace {

constexpr sim::Cycles kTick = 40001;  // Timer5 period of the firmware

TEST(EmuImage, TrundorBootsAndRunsWithoutFault) {
  e2e::ProbeRun run("trundor.elf");
  run.board.set_an1_code([](sim::Cycles) { return uint16_t(600); });
  run.board.set_an5_code([](sim::Cycles) { return uint16_t(300); });
  run.run_for_us(1'000'000);
  const auto& rec = run.log;
  EXPECT_TRUE(rec.faults.empty());
  EXPECT_TRUE(rec.gaps.empty());
  EXPECT_TRUE(rec.resets.empty());
  // Timer5 runs from PT_setup, a few microseconds after reset.
  const uint32_t ticks = run.word("time_tick_millsec");
  EXPECT_GE(ticks, 1'000'000u * 40 / kTick - 2);
  EXPECT_LE(ticks, 1'000'000u * 40 / kTick);
  EXPECT_EQ(run.emu.interrupts_taken(), ticks);
  const auto low = run.emu.stack_low_water();
  ASSERT_TRUE(low.has_value());
  EXPECT_GT(*low, run.address_of("_bss_end"));
  EXPECT_LT(*low, 0x80008000u);
}

using PinKey = std::tuple<sim::Cycles, std::string, bool, bool>;
using FrameKey = std::tuple<sim::Cycles, bool, bool, int, uint32_t>;

struct RunTrace {
  std::vector<PinKey> pins;
  std::vector<FrameKey> frames;
  size_t faults, gaps, resets;
  uint64_t instructions;
};

// Runs the image to 460 ms (boot and the first drive cycle) in slices of
// `slice` cycles.
RunTrace trace(sim::Cycles slice) {
  e2e::ProbeRun run("trundor.elf");
  run.board.set_an1_code([](sim::Cycles t) { return uint16_t(t / 40000 % 1024); });
  run.board.set_an5_code([](sim::Cycles) { return uint16_t(900); });
  const sim::Cycles end = sim::ms_to_cycles(460);
  for (sim::Cycles t = slice; t < end + slice; t += slice) {
    const auto result = run.emu.run_until(std::min(t, end));
    EXPECT_TRUE(result.ok()) << result.reason;
  }
  RunTrace r;
  for (const auto& e : run.log.pins) r.pins.emplace_back(e.t, run.log.name(e), e.output, e.level);
  for (const auto& f : run.log.spi_frames) r.frames.emplace_back(f.t, f.dc, f.cs, f.bits, f.value);
  r.faults = run.log.faults.size();
  r.gaps = run.log.gaps.size();
  r.resets = run.log.resets.size();
  r.instructions = run.emu.instructions();
  return r;
}

TEST(EmuImage, SameInputsGiveTheSameRecordHoweverTheRunIsSliced) {
  const RunTrace whole = trace(sim::ms_to_cycles(460));
  const RunTrace sliced = trace(52'117);  // 1.3 ms, not a multiple of anything the image does
  ASSERT_GT(whole.frames.size(), 1000u);
  EXPECT_EQ(whole.pins, sliced.pins);
  EXPECT_EQ(whole.frames, sliced.frames);
  EXPECT_EQ(whole.faults, sliced.faults);
  EXPECT_EQ(whole.gaps, sliced.gaps);
  EXPECT_EQ(whole.resets, sliced.resets);
}

// Files that are not an image for this chip, each with its one message.
class EmuImageErrors : public ::testing::Test {
 protected:
  std::string scratch(const std::string& name, const std::vector<char>& bytes) {
    const std::string path = ::testing::TempDir() + "emu_" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::vector<char> probe_bytes() {
    std::ifstream f(e2e::image_path("emu-reset.elf"), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static std::string refusal(const std::string& path) {
    sim::Board board;
    sim::Emulator emu(board.chip());
    try {
      emu.load(path);
    } catch (const sim::ImageError& e) {
      return e.what();
    }
    return "(accepted)";
  }
};

TEST_F(EmuImageErrors, EachBadFileGetsItsMessage) {
  std::vector<char> big_endian = probe_bytes();
  big_endian[5] = 2;  // EI_DATA: ELFDATA2MSB
  std::vector<char> outside = probe_bytes();
  uint32_t phoff;
  std::memcpy(&phoff, &outside[28], 4);
  const uint32_t beyond_flash = 0x1D020000;  // first byte after program flash
  std::memcpy(&outside[phoff + 12], &beyond_flash, 4);  // p_paddr of the first program header

  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"/nonexistent/image.elf", "cannot open /nonexistent/image.elf"},
      {scratch("text.elf", {'h', 'e', 'l', 'l', 'o', '\n'}), "not an ELF file"},
      {"/proc/self/exe", "not a MIPS32 little-endian executable"},
      {scratch("big_endian.elf", big_endian), "not a MIPS32 little-endian executable"},
      {scratch("outside.elf", outside), "segment at 0x1D020000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string what = refusal(c.path);
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
  EXPECT_NE(refusal(scratch("outside.elf", outside)).find("lies outside the chip's memory"), std::string::npos);
}

}  // namespace
