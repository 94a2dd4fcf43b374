// Images that misbehave on purpose: every way of jumping to where nothing
// answers ends in an instruction fetch bus error; an exception taken
// with a branch pending or in MIPS16e code reaches its handler once, in
// MIPS32 mode; an exception that repeats for ever stops the run with one
// line, and trundor-sim with status 1.
#include <gtest/gtest.h>

#include <cstdio>

#include "emu_probe.h"
#include "sim_command.h"

namespace {

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Runs a probe to its `done` word, in slices, and gives the log.
std::vector<uint32_t> logged(e2e::ProbeRun& run, const char* done, const char* log, size_t entries) {
  for (int i = 0; i < 100 && run.word(done) == 0; ++i) run.run_for_us(1);
  EXPECT_EQ(run.word(done), 1u);
  return run.words(log, 2 * entries);
}

TEST(EmuMisbehaving, JumpsToNothingAreInstructionBusErrors) {
  e2e::ProbeRun run("emu-null-jump.elf");
  const auto log = logged(run, "null_done", "null_log", 4);
  const uint32_t targets[] = {0, 0, 0, 0x9E000000};  // jalr 0, eret to EPC 0, to ErrorEPC 0, the gap
  for (size_t i = 0; i < std::size(targets); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ((log[2 * i] >> 2) & 0x1F, 6u);  // instruction fetch bus error
    EXPECT_EQ(log[2 * i + 1], targets[i]);
    ASSERT_GT(run.log.faults.size(), i);
    EXPECT_EQ(run.log.faults[i].what, "instruction fetch bus error at " + hex(targets[i]));
  }
  EXPECT_EQ(run.log.faults.size(), std::size(targets));
}

TEST(EmuMisbehaving, ExceptionsWithABranchPendingOrInMips16CodeReachTheHandlerOnce) {
  e2e::ProbeRun run("emu-slot-faults.elf");
  const auto log = logged(run, "slot_done", "slot_log", 5);
  const auto at = [&](const char* label) { return run.address_of(label) & ~1u; };
  const struct {
    const char* what;
    unsigned exc_code;
    bool delay_slot;
    uint32_t epc;
  } expected[] = {
      {"SFR bus error in the slot of jr, taken at the next block", 7, true, at("slot_sfr_jr")},
      {"break in the slot of jr", 9, true, at("slot_break_jr")},
      {"bus error in the slot of jalx", 7, true, at("slot_jalx")},
      {"MIPS16e break after jr to an odd address", 9, false, at("m16_break") | 1},
      {"reserved MIPS16e instruction after jalx", 10, false, at("m16_reserved") | 1},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].what);
    EXPECT_EQ((log[2 * i] >> 2) & 0x1F, expected[i].exc_code);
    EXPECT_EQ((log[2 * i] >> 31) != 0, expected[i].delay_slot);
    EXPECT_EQ(log[2 * i + 1], expected[i].epc);
  }
  EXPECT_EQ(run.log.faults.size(), std::size(expected));
}

// The storm probe, started in `mode`, run for up to `us`.
struct StormRun {
  e2e::ProbeRun run{"emu-storm.elf"};
  sim::Emulator::RunResult result;
  explicit StormRun(uint8_t mode, uint64_t us = 1000) {
    run.run_for_us(100);  // waiting for a mode
    run.emu.write_memory(run.address_of("storm_mode"), {mode, 0, 0, 0});
    result = run.emu.run_until(run.emu.now() + us * 40);
  }
};

TEST(EmuMisbehaving, TheSameExceptionOverAndOverIsAFaultStorm) {
  const unsigned n = sim::Emulator::kStormLength;
  const struct {
    uint8_t mode;
    const char* exception;
    std::string at;
  } storms[] = {
      {1, "break", hex(e2e::ProbeRun("emu-storm.elf").address_of("storm_break"))},
      {2, "reserved instruction", "0x9D01F180"},  // the vector on erased flash
  };
  for (const auto& s : storms) {
    SCOPED_TRACE(s.exception);
    const StormRun storm(s.mode);
    EXPECT_EQ(storm.result.reason, std::string("the CPU took the same exception (") + s.exception + ") " +
                                       std::to_string(n) + " times in a row at " + s.at + ": a fault storm");
    // It stops at once; mode 2's first fault is the break that vectors there.
    EXPECT_EQ(storm.run.log.faults.size(), s.mode == 1 ? n : n + 1);
    EXPECT_LT(storm.run.emu.now(), sim::Cycles{200 * 40});
  }
}

TEST(EmuMisbehaving, RepeatedExceptionsWithOthersBetweenAreNoStorm) {
  const StormRun loop(3, 3000);
  EXPECT_TRUE(loop.result.ok()) << loop.result.reason;
  EXPECT_EQ(loop.run.word("storm_done"), 1u);
  EXPECT_EQ(loop.run.word("storm_breaks"), 1500u);
  EXPECT_EQ(loop.run.log.faults.size(), 1503u);
}

TEST(EmuMisbehaving, TrundorSimEndsAFaultStormWithStatus1AndOneLine) {
  // The storm probe built to start in mode 2 (exception base on erased
  // flash).
  const auto r = e2e::run_trundor_sim({"run", e2e::target_image("emu-storm-cli.elf"), "--for", "1s", "--quiet"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("stopped early: the CPU took the same exception (reserved instruction) " +
                       std::to_string(sim::Emulator::kStormLength) + " times in a row at 0x9D01F180: a fault storm\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
