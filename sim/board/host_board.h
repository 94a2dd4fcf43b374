// The board as seen by firmware compiled for the host: every register and
// CP0 access of the firmware (through platform/host) lands here.
//
// Time: there is no CPU, so the clock moves only with the firmware's
// accesses: each register or CP0 access happens at the present cycle and
// then advances the clock by kCyclesPerAccess (about a load or store plus
// the loop around it on the chip), so that a polling loop sees time pass.
// A test moves time on with advance() and, since nothing interrupts host
// code, asks pending_interrupt() and calls the handler itself.
//
// CP0 is the emulator's model (emu/cp0.h): Count and Compare are the chip's
// core timer (Count = cycles / 2), and a register it does not model reads 0
// and ignores writes. Status starts as the start-up runtime leaves it, not
// in its reset state: 0 (interrupts off, IPL 0).
//
// A gap is recorded by the bus; a bus error is recorded here as a fault and
// reads as 0. A software reset performed by the firmware resets the chip and
// is counted; the host program itself carries on.
#pragma once

#include <cstdint>
#include <optional>

#include "board/board.h"
#include "emu/cp0.h"
#include "host_link.h"

namespace sim {

class HostBoard : public host_link::Target {
 public:
  static constexpr Cycles kCyclesPerAccess = 4;

  // Attaches itself as the firmware's target; the destructor detaches.
  explicit HostBoard(Board& board);
  ~HostBoard() override;
  HostBoard(const HostBoard&) = delete;
  HostBoard& operator=(const HostBoard&) = delete;

  uint32_t load(uint32_t physical) override;
  void store(uint32_t physical, uint32_t value) override;
  uint32_t cp0_read(unsigned reg, unsigned sel) override;
  void cp0_write(unsigned reg, unsigned sel, uint32_t value) override;

  Board& board() { return board_; }
  Pic32mx250& chip() { return board_.chip(); }

  void advance(Cycles cycles);
  // A firmware access past cycle `limit` throws OutOfTime, so that a test
  // of firmware that waits for ever fails instead of hanging.
  struct OutOfTime {
    Cycles at;
  };
  void set_time_limit(Cycles limit) { limit_ = limit; }
  // The request the CPU would take now: the chip's request when Status has
  // IE = 1, EXL = 0, ERL = 0 and its priority is above Status.IPL.
  std::optional<InterruptRequest> pending_interrupt() const;
  uint32_t status() const { return cp0_.status(); }
  int software_resets() const { return software_resets_; }

 private:
  void after_access();

  Board& board_;
  host_link::Target* previous_;
  Cp0 cp0_;
  int software_resets_ = 0;
  Cycles limit_ = UINT64_MAX;
};

}  // namespace sim
