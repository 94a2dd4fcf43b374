// The bus matrix: BMXCON (BMXWSDRM: one wait state on CPU data-RAM
// accesses, set at reset), the RAM partition registers (stored; user-mode
// partitions are not modelled) and the read-only memory sizes of the
// MX250F128B: 32 KB RAM, 128 KB program flash, 3 KB boot flash.
#pragma once

#include "core/bus.h"

namespace sim {

class BusMatrix : public RegisterBlock {
 public:
  static constexpr uint32_t kBase = 0x1F882000;  // physical
  static constexpr uint32_t kSize = 0x80;

  BusMatrix();
  const char* name() const override { return "BMX"; }

  // Extra cycles of a CPU data-RAM access (BMXWSDRM).
  unsigned ram_wait_states() const;

  void reset() { reset_registers(); }

  // Snapshots: the registers are all its state.
  using State = std::vector<uint32_t>;
  State save() const { return save_registers(); }
  void restore(const State& s) { restore_registers(s); }
};

}  // namespace sim
