// A powered chip and word accesses by register name (sfr::address::X), as
// the firmware makes them.
#pragma once

#include <gtest/gtest.h>

#include "chip/pic32mx250.h"
#include "sfr.h"

namespace sim::test {

class ChipTest : public ::testing::Test {
 protected:
  Pic32mx250 chip;
  RecordLog log{chip.record()};

  uint32_t read(uint32_t address) {
    uint32_t v = 0;
    EXPECT_EQ(chip.bus().read(sfr::physical(address), 4, v), Access::Ok) << std::hex << address;
    return v;
  }
  void write(uint32_t address, uint32_t value) {
    EXPECT_EQ(chip.bus().write(sfr::physical(address), 4, value), Access::Ok) << std::hex << address;
  }
  Cycles now() { return chip.clock().now(); }
  void run_to(Cycles t) { chip.clock().advance_to(t); }
  void run_for(Cycles c) { chip.clock().advance_to(now() + c); }
};

}  // namespace sim::test
