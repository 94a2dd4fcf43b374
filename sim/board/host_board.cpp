#include "board/host_board.h"

#include <cstdio>

#include "core/format.h"

namespace sim {

HostBoard::HostBoard(Board& board)
    : board_(board), previous_(host_link::attached()), cp0_(board.chip().core_timer()) {
  host_link::attach(this);
}

HostBoard::~HostBoard() { host_link::attach(previous_); }

void HostBoard::after_access() {
  Pic32mx250& c = chip();
  if (c.take_software_reset()) ++software_resets_;
  c.clock().advance_to(c.clock().now() + kCyclesPerAccess);
  if (c.clock().now() > limit_) throw OutOfTime{c.clock().now()};
}

uint32_t HostBoard::load(uint32_t physical) {
  uint32_t value = 0;
  if (chip().bus().read(physical, 4, value) == Access::BusError) {
    chip().record().fault(chip().clock().now(), "bus", "bus error: read of " + hex(physical));
    value = 0;
  }
  after_access();
  return value;
}

void HostBoard::store(uint32_t physical, uint32_t value) {
  if (chip().bus().write(physical, 4, value) == Access::BusError)
    chip().record().fault(chip().clock().now(), "bus", "bus error: write of " + hex(value) + " to " + hex(physical));
  after_access();
}

uint32_t HostBoard::cp0_read(unsigned reg, unsigned sel) {
  const uint32_t value = cp0_.read(reg, sel).value_or(0);
  after_access();
  return value;
}

void HostBoard::cp0_write(unsigned reg, unsigned sel, uint32_t value) {
  cp0_.write(reg, sel, value);
  after_access();
}

void HostBoard::advance(Cycles cycles) { chip().clock().advance_to(chip().clock().now() + cycles); }

std::optional<InterruptRequest> HostBoard::pending_interrupt() const {
  std::optional<InterruptRequest> r = board_.chip().interrupt_request();
  if (r && cp0_.accepts_interrupt(r->priority)) return r;
  return std::nullopt;
}

}  // namespace sim
