// Target back end of spi1_repeat_word16(word, count): `count` frames of
// `word` through SPI1 in 16-bit mode, each as the display driver's transfer
// does it: wait until SPITBE shows room, store into SPI1BUF, then wait until
// SPIBUSY shows that the frame has left the shift register. The polls and
// the store are the same for every word and in that order; only the
// instructions between them are scheduled by hand.
//
// At SCK = PBCLK / 2 (the fastest the module shifts; PBCLK = SYSCLK) a
// 16-bit frame takes 32 cycles. So the loop counts the word and then waits
// with nops until 32 cycles after the store before its first SPIBUSY read:
// that read can never come later than the frame's end at any baud rate,
// and with the frame ending 32 cycles after its store it finds the frame
// done at once. From that read to the next store are six instructions,
// with both tests' follow-ups in branch-likely delay slots:
//
//     lw    busy     SPIBUSY poll
//     andi  busy, 0x800
//     beqzl busy     done: the slot reads SPITBE
//     lw    room
//     andi  room, 0x8
//     bnezl room     room: the slot is the store
//     sw    word
//
// So a word takes 38 cycles against its 32 on the wire. A branch-likely
// instruction runs its delay slot only when it branches, which keeps the
// store and the SPITBE read out of the paths that must go on waiting. If
// the frame is not done (a slower baud rate) or there is no room, the loop
// polls again. The block is assembled in noreorder mode, so the assembler
// moves nothing into or out of these slots.
//
// A count of 0 sends nothing. The words shift in whatever frame mode SPI1
// is in; the wait is sized for 16 bits. The loop stays one function out of
// line, the same for every fill, so that the image has it once and under
// its own name (where its disassembly can be checked), and in MIPS32 code
// in the MIPS16e build too (the block is MIPS32 assembly).
#pragma once

#include <stdint.h>

#include "sfr.h"

__attribute__((noinline, nomips16)) inline void spi1_repeat_word16(uint32_t word, uint32_t count) {
  constexpr uint32_t kStatus = sfr::address::SPI1STAT - sfr::address::SPI1CON;
  constexpr uint32_t kBuffer = sfr::address::SPI1BUF - sfr::address::SPI1CON;
  // The 31 instructions between the store and the first SPIBUSY read: the
  // count, the test for the last word with its delay slot, and nops.
  constexpr unsigned kWait = 31 - 3;
  uint32_t busy, room;
  __asm__ volatile(
      ".set push\n"
      ".set noreorder\n"
      "   beqz  %[count], 5f\n"
      "   nop\n"
      // The first word: wait for room, store.
      "   lw    %[room], %[status](%[spi])\n"
      "1: andi  %[room], %[room], 0x8\n"
      "   bnezl %[room], 2f\n"
      "   sw    %[word], %[buffer](%[spi])\n"
      "   b     1b\n"
      "   lw    %[room], %[status](%[spi])\n"
      // While the word shifts: count it, then wait until it can have ended.
      "2: addiu %[count], %[count], -1\n"
      "   .rept %[wait]\n"
      "   nop\n"
      "   .endr\n"
      "   beqz  %[count], 4f\n"
      "   nop\n"
      // Until the word has left: then poll for room and store the next.
      "3: lw    %[busy], %[status](%[spi])\n"
      "   andi  %[busy], %[busy], 0x800\n"
      "   beqzl %[busy], 1b\n"
      "   lw    %[room], %[status](%[spi])\n"
      "   b     3b\n"
      "   nop\n"
      // The last word: until it has left.
      "4: lw    %[busy], %[status](%[spi])\n"
      "   andi  %[busy], %[busy], 0x800\n"
      "   bnez  %[busy], 4b\n"
      "   nop\n"
      "5:\n"
      ".set pop"
      : [count] "+r"(count), [busy] "=&r"(busy), [room] "=&r"(room)
      : [word] "r"(word), [spi] "r"(sfr::address::SPI1CON), [status] "i"(kStatus), [buffer] "i"(kBuffer),
        [wait] "i"(kWait)
      : "memory");
}
