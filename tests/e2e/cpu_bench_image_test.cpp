// The CPU-bound benchmark image in the emulator: the first round's four
// lines over UART2, each kernel "ok", and later rounds silent and without
// a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/board.h"
#include "emu/emulator.h"
#include "sim_command.h"

namespace {

TEST(CpuBenchImage, EveryKernelGivesItsKnownResultRoundAfterRound) {
  sim::Board board;
  sim::RecordLog log(board.chip().record());
  sim::Emulator emu(board.chip());
  emu.load(e2e::target_image("cpu-bench.elf"));
  const auto result = emu.run_until(sim::ms_to_cycles(100));
  ASSERT_TRUE(result.ok()) << result.reason;
  EXPECT_EQ(board.terminal().received(),
            "list   0x34893092 ok\r\n"
            "matrix 0x002C1839 ok\r\n"
            "crc    0xBDDC7974 ok\r\n"
            "state  0x01093900 ok\r\n");
  auto word = [&](const char* name) {
    uint32_t v = 0;
    std::memcpy(&v, emu.read_memory(*emu.symbol(name), 4).data(), 4);
    return v;
  };
  EXPECT_GE(word("bench_rounds"), 10u);
  EXPECT_EQ(word("bench_failures"), 0u);
  EXPECT_TRUE(log.faults.empty());
  EXPECT_TRUE(log.gaps.empty());
}

}  // namespace
