// Fixed delays of a given number of instruction cycles, for the single-pixel
// hot path that replaces its busy polls with counted waits.
//
// On the chip the wait is a straight run of `nop`s: the M4K issues one per
// SYSCLK cycle (40 MHz), so N nops take N cycles. The run is emitted in
// noreorder mode so the assembler neither fills a delay slot with one of them
// nor moves a neighbouring store into the run; the memory clobber keeps the
// compiler from moving the register stores around it.
//
// Compiled for the host there is no instruction stream to count; the wait
// instead reads the simulated core timer (20 MHz, one tick every two cycles)
// until it has advanced by at least N cycles, so the simulated board sees at
// least the same elapsed time between the stores around it. One tick more
// than N / 2 covers a start read taken just before a tick.
#pragma once

#include "p32mx250.h"

template <unsigned Cycles>
inline __attribute__((always_inline)) void nop_delay() {
#if defined(__mips__)
  __asm__ volatile(
      ".set push\n"
      ".set noreorder\n"
      ".rept %0\n"
      "nop\n"
      ".endr\n"
      ".set pop" ::"i"(Cycles)
      : "memory");
#else
  const unsigned ticks = Cycles / 2 + 1;
  const unsigned start = ReadCoreTimer();
  while (ReadCoreTimer() - start < ticks) {
  }
#endif
}
