// Which blocks that branch back to themselves repeat themselves exactly:
// hand-assembled blocks at 0x9D000100, one table row each.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mips_encode.h"
#include "emu/repeating_loop.h"

namespace {

using namespace mips_encode;

constexpr uint32_t kAt = 0x9D000100;

// Branches at index `at` of the block back to its start.
int32_t back(unsigned at) { return -static_cast<int32_t>(at) - 1; }
uint32_t bnez(uint32_t rs, unsigned at) { return i_type(0x05, rs, 0, back(at)); }
uint32_t beqz(uint32_t rs, unsigned at) { return i_type(0x04, rs, 0, back(at)); }
uint32_t bnel(uint32_t rs, uint32_t rt, unsigned at) { return i_type(0x15, rs, rt, back(at)); }
uint32_t bltzal(uint32_t rs, unsigned at) { return i_type(0x01, rs, 0x10, back(at)); }

struct Case {
  std::string name;
  std::vector<uint32_t> words;
  std::optional<unsigned> last_load;  // none: not a repeating loop
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RepeatingLoop : public ::testing::TestWithParam<Case> {};

TEST_P(RepeatingLoop, IsFoundOnlyWhereEveryIterationIsTheSame) {
  const Case& c = GetParam();
  const auto loop = sim::mips::repeating_loop(kAt, c.words.data(), static_cast<unsigned>(c.words.size()));
  ASSERT_EQ(loop.has_value(), c.last_load.has_value());
  if (loop) {
    EXPECT_EQ(loop->last_load, *c.last_load);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RepeatingLoop,
    ::testing::Values(
        // The status polls of the display driver.
        Case{"busy_poll", {lw(v0, 0x5810, v1), andi(v0, v0, 0x800), bnez(v0, 2), nop}, 0},
        Case{"poll_with_lui_in_slot", {lw(v0, 0x5810, v1), andi(v0, v0, 0x800), bnez(v0, 2), lui(v0, 0xBF80)}, 0},
        Case{"ram_flag_poll", {lw(t0, 0, a0), beqz(t0, 1), nop}, 0},
        Case{"sign_poll", {lw(t0, 0, a0), i_type(0x01, t0, 0, back(1)), nop}, 0},  // bltz
        Case{"load_in_slot", {andi(t1, t0, 1), bnez(t1, 1), lw(t0, 0, a0)}, std::nullopt},
        Case{"address_from_loaded_value", {lw(t0, 0, a0), lw(t1, 4, t0), beqz(t1, 2), nop}, 1},
        // Something changes from one iteration to the next.
        Case{"counter", {addiu(t2, t2, 1), bnez(t2, 1), nop}, std::nullopt},
        Case{"counter_in_slot", {sltu(t0, t2, s1), bnez(t0, 1), addiu(t2, t2, 1)}, std::nullopt},
        Case{"branch_reads_what_its_slot_writes", {lw(t0, 0, a0), bnez(t1, 1), andi(t1, t0, 1)}, std::nullopt},
        Case{"hi_counter", {mfhi(t1), addiu(t1, t1, 1), mthi(t1), bnez(t1, 3), nop}, std::nullopt},
        // What the loop may not do at all.
        Case{"store", {lw(t0, 0, a0), sw(t0, 4, a0), beqz(t0, 2), nop}, std::nullopt},
        Case{"count_read", {mfc0(t0, 9), andi(t0, t0, 0x4000), beqz(t0, 2), nop}, std::nullopt},
        Case{"overflow_trap", {lw(t0, 0, a0), addi(t1, t0, 1), beqz(t1, 2), nop}, std::nullopt},
        Case{"branch_likely", {lw(t0, 0, a0), bnel(t0, zero, 1), nop}, std::nullopt},
        Case{"linking_branch", {lw(t0, 0, a0), bltzal(t0, 1), nop}, std::nullopt},
        // Not a loop back to its own start.
        Case{"jump", {lw(t0, 0, a0), 0x08000000u | ((kAt >> 2) & 0x3FFFFFF), nop}, std::nullopt},
        Case{"branch_elsewhere", {lw(t0, 0, a0), i_type(0x05, t0, 0, 5), nop}, std::nullopt},
        Case{"no_branch", {lw(t0, 0, a0), andi(t0, t0, 1)}, std::nullopt},
        Case{"slot_missing", {lw(t0, 0, a0), bnez(t0, 1)}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
