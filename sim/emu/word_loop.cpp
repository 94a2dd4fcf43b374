#include "emu/word_loop.h"

#include "emu/mips_instruction.h"

namespace sim::mips {

namespace {

constexpr unsigned kLw = 0x23, kSw = 0x2B, kAndi = 0x0C, kAddiu = 0x09;
constexpr unsigned kBeq = 4, kBeql = 20, kBnel = 21;
constexpr uint32_t kNop = 0;

constexpr uint32_t branch_target(uint32_t at, uint32_t w) {
  return at + 4 + (static_cast<uint32_t>(simm16(w)) << 2);
}

// Field checks of one instruction word.
bool is_load_word(uint32_t w, unsigned rt_, unsigned base) { return opcode(w) == kLw && rt(w) == rt_ && rs(w) == base; }
bool is_andi_self(uint32_t w, unsigned r) { return opcode(w) == kAndi && rs(w) == r && rt(w) == r; }
// A conditional branch on r against $0 (beqz, beqzl, bnezl).
bool is_branch_on(uint32_t w, unsigned op, unsigned r) { return opcode(w) == op && rs(w) == r && rt(w) == 0; }
bool is_branch_always(uint32_t w) { return opcode(w) == kBeq && rs(w) == 0 && rt(w) == 0; }

}  // namespace

std::optional<WordLoop> word_loop_at(uint32_t head, const std::function<uint32_t(uint32_t)>& fetch) {
  WordLoop loop{};
  loop.head = head;
  // The head: the SPIBUSY poll.
  const uint32_t busy_read = fetch(head);
  if (opcode(busy_read) != kLw || rt(busy_read) == 0 || rs(busy_read) == 0) return std::nullopt;
  loop.busy = rt(busy_read);
  loop.base = rs(busy_read);
  loop.status_offset = simm16(busy_read);
  const uint32_t busy_test = fetch(head + 4);
  const uint32_t to_room = fetch(head + 8);
  const uint32_t room_read = fetch(head + 12);
  if (!is_andi_self(busy_test, loop.busy) || !is_branch_on(to_room, kBeql, loop.busy) ||
      opcode(room_read) != kLw || rs(room_read) != loop.base || simm16(room_read) != loop.status_offset ||
      !is_branch_always(fetch(head + 16)) || branch_target(head + 16, fetch(head + 16)) != head ||
      fetch(head + 20) != kNop)
    return std::nullopt;
  loop.busy_mask = busy_test & 0xFFFF;
  loop.free = rt(room_read);

  // The SPITBE poll and the store.
  const uint32_t room = branch_target(head + 8, to_room);
  const uint32_t room_test = fetch(room);
  const uint32_t to_sent = fetch(room + 4);
  const uint32_t store = fetch(room + 8);
  if (!is_andi_self(room_test, loop.free) || !is_branch_on(to_sent, kBnel, loop.free) || opcode(store) != kSw ||
      rs(store) != loop.base || !is_branch_always(fetch(room + 12)) ||
      branch_target(room + 12, fetch(room + 12)) != room || !is_load_word(fetch(room + 16), loop.free, loop.base) ||
      simm16(fetch(room + 16)) != loop.status_offset)
    return std::nullopt;
  loop.free_mask = room_test & 0xFFFF;
  loop.word = rt(store);
  loop.buffer_offset = simm16(store);

  // The count and the wait, which end where the head starts.
  const uint32_t sent = branch_target(room + 4, to_sent);
  const uint32_t decrement = fetch(sent);
  if (opcode(decrement) != kAddiu || rs(decrement) != rt(decrement) || rt(decrement) == 0 || simm16(decrement) != -1)
    return std::nullopt;
  loop.count = rt(decrement);
  uint32_t at = sent + 4;
  unsigned waits = 0;
  for (; fetch(at) == kNop && at < head; at += 4) ++waits;
  if (!is_branch_on(fetch(at), kBeq, loop.count) || fetch(at + 4) != kNop || at + 8 != head) return std::nullopt;

  // What the fast path counts on: the registers it writes are neither each
  // other nor the ones it only reads.
  const unsigned written[] = {loop.busy, loop.free, loop.count};
  for (unsigned i = 0; i < 3; ++i) {
    if (written[i] == loop.base || written[i] == loop.word) return std::nullopt;
    for (unsigned j = i + 1; j < 3; ++j)
      if (written[i] == written[j]) return std::nullopt;
  }
  // The whole loop lies between the poll for room and the head's last slot
  // when it is laid out as the driver's is; any other layout is not taken.
  if (room >= sent || sent >= head) return std::nullopt;
  loop.begin = room;
  loop.end = head + 24;
  loop.room_read_at = 3;
  loop.store_at = 4 + 2;
  loop.period = 4 + 3 + (waits + 3);
  return loop;
}

}  // namespace sim::mips
