// Host back end of spi1_repeat_word16(word, count): `count` frames of `word`
// through SPI1, each with the display driver's transfer: wait until SPITBE
// shows room, store into SPI1BUF, wait until SPIBUSY clears. The same
// register accesses in the same order as on the chip (where the loop is
// scheduled by hand, platform/target/spi1_repeat.h); here there are no
// instructions to schedule.
#pragma once

#include <stdint.h>

#include "sfr.h"

inline void spi1_repeat_word16(uint32_t word, uint32_t count) {
  constexpr uint32_t kSpiTbe = 0x0008;
  constexpr uint32_t kSpiBusy = 0x0800;
  for (; count > 0; count--) {
    while (!(SPI1STAT & kSpiTbe)) {
    }
    SPI1BUF = word;
    while (SPI1STAT & kSpiBusy) {
    }
  }
}
