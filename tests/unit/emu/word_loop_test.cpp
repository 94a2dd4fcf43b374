// The display driver's word loop recognised from its instructions: the
// loop as the target build assembles it (platform/target/spi1_repeat.h)
// is found with its registers and timing, and one instruction changed in
// a way that makes iterations differ, or the polls not those of the
// driver, is not taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/word_loop.h"
#include "mips_encode.h"

namespace {

using namespace mips_encode;

enum : uint32_t { a2 = 6 };
constexpr uint32_t kAt = 0x9D00188C;  // the poll for room
constexpr unsigned kWaits = 28;
constexpr unsigned kHead = 6 + kWaits + 2;  // index of the SPIBUSY poll

uint32_t b(int32_t offset) { return i_type(0x04, 0, 0, offset); }
uint32_t beqz(uint32_t rs, int32_t offset) { return i_type(0x04, rs, 0, offset); }
uint32_t beqzl(uint32_t rs, int32_t offset) { return i_type(0x14, rs, 0, offset); }
uint32_t bnezl(uint32_t rs, int32_t offset) { return i_type(0x15, rs, 0, offset); }

// spi1_repeat_word16's loop with v0 = SPI1CON, a0 the word, a1 the count.
std::vector<uint32_t> driver_loop() {
  std::vector<uint32_t> w = {andi(a2, a2, 0x8), bnezl(a2, 3), sw(a0, 0x20, v0), b(-4), lw(a2, 0x10, v0),
                             addiu(a1, a1, -1)};
  w.insert(w.end(), kWaits, nop);
  w.push_back(beqz(a1, 7));
  w.push_back(nop);
  const std::vector<uint32_t> head = {lw(v1, 0x10, v0), andi(v1, v1, 0x800), beqzl(v1, -39), lw(a2, 0x10, v0),
                                      b(-5), nop};
  w.insert(w.end(), head.begin(), head.end());
  return w;
}

std::optional<sim::mips::WordLoop> find(const std::vector<uint32_t>& words) {
  return sim::mips::word_loop_at(kAt + 4 * kHead, [&words](uint32_t a) {
    const uint32_t i = (a - kAt) / 4;
    return a >= kAt && i < words.size() ? words[i] : 0xFFFFFFFFu;
  });
}

TEST(WordLoop, TheDriversLoopIsFoundWithItsRegistersAndTiming) {
  const auto loop = find(driver_loop());
  ASSERT_TRUE(loop.has_value());
  EXPECT_EQ(loop->head, kAt + 4 * kHead);
  EXPECT_EQ(loop->begin, kAt);
  EXPECT_EQ(loop->end, kAt + 4 * (kHead + 6));
  EXPECT_EQ(loop->base, v0);
  EXPECT_EQ(loop->word, a0);
  EXPECT_EQ(loop->count, a1);
  EXPECT_EQ(loop->busy, v1);
  EXPECT_EQ(loop->free, a2);
  EXPECT_EQ(loop->status_offset, 0x10);
  EXPECT_EQ(loop->buffer_offset, 0x20);
  EXPECT_EQ(loop->busy_mask, 0x800u);
  EXPECT_EQ(loop->free_mask, 0x8u);
  // Four instructions of the head, three of the store, the count, the
  // nops and the test of the count with its slot: 38 cycles a word, the
  // second status read 3 and the store 6 after the head's.
  EXPECT_EQ(loop->period, 38u);
  EXPECT_EQ(loop->room_read_at, 3u);
  EXPECT_EQ(loop->store_at, 6u);
}

TEST(WordLoop, IsNotTakenWhenOneInstructionIsChanged) {
  struct Change {
    const char* name;
    unsigned index;
    uint32_t word;
  };
  const Change changes[] = {
      {"the word changes in the wait", 6 + 5, addiu(a0, a0, 1)},
      {"a store in the wait", 6 + 5, sw(a1, 0, t0)},
      {"the count goes down by two", 5, addiu(a1, a1, -2)},
      {"the count is the base register", 5, addiu(v0, v0, -1)},
      {"the store goes to another register", 2, sw(a0, 0x20, v1)},
      {"the poll for room reads elsewhere", 4, lw(a2, 0x14, v0)},
      {"the busy poll's slot reads elsewhere", kHead + 3, lw(a2, 0x14, v0)},
      {"the busy test is not a branch-likely", kHead + 2, beqz(v1, -39)},
      {"the room test is not a branch-likely", 1, i_type(0x05, a2, 0, 3)},
      {"the busy test keeps its result elsewhere", kHead + 1, andi(a2, v1, 0x800)},
      {"the head's busy wait goes elsewhere", kHead + 4, b(-6)},
      {"the last word's test has a slot that runs", kHead - 1, addiu(a0, a0, 1)},
  };
  for (const Change& c : changes) {
    std::vector<uint32_t> words = driver_loop();
    words[c.index] = c.word;
    EXPECT_FALSE(find(words).has_value()) << c.name;
  }
}

}  // namespace
