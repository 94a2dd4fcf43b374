// The steady SFR reads (Peripheral::read_is_steady()) the CPU has made
// since the loop skipper was last disturbed, with the values they gave.
// A loop the skipper counts on reads nothing of the chip but these, RAM
// and flash (any other SFR access disturbs it), so a clock event that
// leaves each of them reading as before and writes no RAM (the DMA is the
// one master besides the CPU) changes nothing the loop can see: the
// skipper need not start again after it. Most events on the serial lines
// are such: a change of level on a pin, while the console's loop polls
// U2STA.
#pragma once

#include <array>
#include <cstdint>

#include "chip/memory_port.h"
#include "core/bus.h"

namespace sim {

class SteadyReads {
 public:
  SteadyReads(Bus& bus, const MemoryPort& ram) : bus_(bus), ram_(ram) {}
  SteadyReads(const SteadyReads&) = delete;
  SteadyReads& operator=(const SteadyReads&) = delete;

  // A steady read that gave `value`.
  void read(uint32_t physical, unsigned size, uint32_t value) {
    for (unsigned i = 0; i < count_; ++i)
      if (reads_[i].physical == physical && reads_[i].size == size) return;  // it still reads the same
    if (count_ == reads_.size()) {
      overflow_ = true;
      return;
    }
    reads_[count_++] = Read{physical, size, value};
  }

  // The skipper starts again: no read so far matters any more.
  void forget() {
    count_ = 0;
    overflow_ = false;
    ram_writes_ = ram_.writes();
  }

  // After clock events: whether every read kept so far would give the same
  // value again and no RAM was written. When not, forgets them all.
  bool unchanged_by_events() {
    bool same = !overflow_ && ram_.writes() == ram_writes_;
    for (unsigned i = 0; i < count_ && same; ++i) {
      uint32_t value = 0;
      same = bus_.read_if_steady(reads_[i].physical, reads_[i].size, value) && value == reads_[i].value;
    }
    if (!same) forget();
    return same;
  }

 private:
  struct Read {
    uint32_t physical;
    unsigned size;
    uint32_t value;
  };
  Bus& bus_;
  const MemoryPort& ram_;
  std::array<Read, 4> reads_{};  // a polling loop reads one or two
  unsigned count_ = 0;
  bool overflow_ = false;        // more than reads_ holds: every event disturbs
  uint64_t ram_writes_ = 0;      // ram_.writes() when forgotten
};

}  // namespace sim
