// The MIPS32r2 instruction classes of the image's code as the CPU model
// executes them: bit fields, byte order, rotations, counts of leading
// bits, multiply and multiply-add, conditional moves, branch-likely,
// di/ei, CP0 access in and out of delay slots, and the division trap.
#include <gtest/gtest.h>

#include "emu_probe.h"

namespace {

TEST(EmuIsa, EachInstructionClassGivesItsResult) {
  const struct {
    const char* what;
    uint32_t expected;
  } cases[] = {
      {"ext 12 bits from bit 8 of 0x12345678", 0x456},
      {"ins 5 into bits 7..4 of all ones", 0xFFFFFF5F},
      {"wsbh 0x11223344", 0x22114433},
      {"seb 0x80", 0xFFFFFF80},
      {"seh 0x8000", 0xFFFF8000},
      {"rotr 0x12345678 by 8", 0x78123456},
      {"rotrv 0x12345678 by 4", 0x81234567},
      {"clz 0x00010000", 15},
      {"clo 0xFF000000", 8},
      {"mul 1234 x -5", static_cast<uint32_t>(-6170)},
      {"madd: LO of -6170 + 300", static_cast<uint32_t>(-5870)},
      {"madd: HI of -5870", 0xFFFFFFFF},
      {"movn moves, movz does not", 18},
      {"beql taken runs its slot, bnel not taken annuls it", 1},
      {"IE as found by di, ei, di", 0b100},
      {"mtc0 EPC in a delay slot, read after", 0x9D000123},
      {"mfc0 EPC in a delay slot", 0x9D000456},
      {"LO of 42 / 5", 8},
      {"HI of 42 / 5", 2},
  };
  e2e::ProbeRun run("emu-isa.elf");
  for (int i = 0; i < 100 && run.word("isa_done") == 0; ++i) run.run_for_us(1);
  ASSERT_EQ(run.word("isa_done"), 1u);
  const auto results = run.words("isa_results", std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(results[i], cases[i].expected) << cases[i].what;

  // The teq after the division by zero traps, with EPC on the teq.
  EXPECT_EQ((run.word("isa_trap_cause") >> 2) & 0x1F, 13u);
  EXPECT_EQ(run.word("isa_trap_epc"), run.address_of("isa_div_trap"));
  ASSERT_EQ(run.log.faults.size(), 1u);
  EXPECT_NE(run.log.faults[0].what.find("trap"), std::string::npos) << run.log.faults[0].what;
}

}  // namespace
