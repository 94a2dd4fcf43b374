#include "board/host_board.h"

#include <cstdio>

#include "core/format.h"

namespace sim {

namespace {
constexpr unsigned kCount = 9, kCompare = 11, kStatus = 12;
constexpr uint32_t kIe = 1u << 0, kExl = 1u << 1, kErl = 1u << 2;
}  // namespace

HostBoard::HostBoard(Board& board) : board_(board), previous_(host_link::attached()) { host_link::attach(this); }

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
  uint32_t value;
  if (reg == kCount && sel == 0)
    value = chip().core_timer().count();
  else if (reg == kCompare && sel == 0)
    value = chip().core_timer().compare();
  else if (reg == kStatus && sel == 0)
    value = status_;
  else
    value = cp0_[{reg, sel}];
  after_access();
  return value;
}

void HostBoard::cp0_write(unsigned reg, unsigned sel, uint32_t value) {
  if (reg == kCount && sel == 0)
    chip().core_timer().set_count(value);
  else if (reg == kCompare && sel == 0)
    chip().core_timer().set_compare(value);
  else if (reg == kStatus && sel == 0)
    status_ = value;
  else
    cp0_[{reg, sel}] = value;
  after_access();
}

void HostBoard::advance(Cycles cycles) { chip().clock().advance_to(chip().clock().now() + cycles); }

std::optional<InterruptRequest> HostBoard::pending_interrupt() const {
  if (!(status_ & kIe) || (status_ & (kExl | kErl))) return std::nullopt;
  std::optional<InterruptRequest> r = board_.chip().interrupt_request();
  const int ipl = (status_ >> 10) & 0x3F;
  if (r && r->priority > ipl) return r;
  return std::nullopt;
}

}  // namespace sim
