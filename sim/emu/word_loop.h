// The display driver's word loop, recognised from its instructions: the
// same word stored into SPI1BUF again and again, each store between a poll
// of SPITBE and a poll of SPIBUSY, as platform/target/spi1_repeat.h
// schedules it:
//
//     head:  lw    busy, STAT(base)     until the word before has left
//            andi  busy, busy, BUSY
//            beqzl busy, room
//            lw    free, STAT(base)     (slot) then for room
//            b     head
//            nop
//     room:  andi  free, free, ROOM
//            bnezl free, sent
//            sw    word, BUF(base)      (slot) the next word
//            b     room
//            lw    free, STAT(base)
//     sent:  addiu count, count, -1
//            nop                        N times: while the word shifts
//            beqz  count, elsewhere
//            nop
//                                       and the head follows
//
// From the head, with the word before gone and room in the buffer, an
// iteration reads the status twice, stores the word, counts it and comes
// back to the head: `period` instructions, the same every time, leaving
// `busy` and `free` as the status's bits made them. That is what lets the
// emulator run many iterations as one step (word_loop_runner.h). Register
// names and the length of the wait may differ; nothing else may.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace sim::mips {

struct WordLoop {
  uint32_t head;                  // address of the first status read
  uint32_t begin, end;            // the code it runs, [begin, end)
  unsigned base, word, count;     // registers it reads: base address, the word, the count
  unsigned busy, free;            // registers it writes besides the count
  int32_t status_offset;          // from base, of the status read
  int32_t buffer_offset;          // and of the store
  uint32_t busy_mask, free_mask;  // the bits its andi keep
  unsigned period;                // instructions from the head back to it
  unsigned room_read_at;          // instructions from the head to the second status read
  unsigned store_at;              // and to the store
};

// The word loop whose head is at `head`, if that is one; `fetch` gives
// the instruction word at an address.
std::optional<WordLoop> word_loop_at(uint32_t head, const std::function<uint32_t(uint32_t)>& fetch);

}  // namespace sim::mips
