// A small stand-in for the chip in firmware unit tests: register values kept
// by address, with the SET/CLR/INV aliases of the register table applied,
// and a log of every access in order. It models no peripheral: a test sets
// the registers the firmware reads (ADC1BUF0, ...) itself.
//
// Two live behaviours keep firmware from waiting for ever: SPI1STAT always
// reads "transmit buffer empty, not busy", and the core timer advances by
// a fixed step on every read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "host_link.h"
#include "sfr.h"

namespace fake {

struct Access {
  enum Kind { Load, Store } kind;
  uint32_t address;  // physical
  uint32_t value;    // value loaded or stored
  uint32_t lata;     // LATA and LATB after the access
  uint32_t latb;
};

class FakeChip : public host_link::Target {
 public:
  static constexpr uint32_t kCoreTimerStep = 100;

  FakeChip() {
#define SFR_PLAIN(name, addr)
#define SFR_ALIASED(name, addr) aliased_.insert(sfr::physical(addr));
#include "sfr_list.h"
#undef SFR_PLAIN
#undef SFR_ALIASED
    host_link::attach(this);
  }
  ~FakeChip() override { host_link::attach(nullptr); }

  // Register value by its (kseg1) name address, e.g. sfr::address::LATB.
  uint32_t& reg(uint32_t address) { return regs_[sfr::physical(address)]; }

  uint32_t load(uint32_t physical) override {
    uint32_t value = regs_[physical];
    if (physical == sfr::physical(sfr::address::SPI1STAT)) value = (value | 0x0008) & ~0x0800u;
    log(Access::Load, physical, value);
    return value;
  }

  void store(uint32_t physical, uint32_t value) override {
    const uint32_t offset = physical & 0xF;
    const uint32_t base = physical - offset;
    if (aliased_.count(base) && offset != 0) {
      uint32_t& r = regs_[base];
      if (offset == 4) r &= ~value;
      if (offset == 8) r |= value;
      if (offset == 12) r ^= value;
    } else {
      regs_[physical] = value;
    }
    log(Access::Store, physical, value);
    if (on_store) on_store(physical, value);
  }

  uint32_t cp0_read(unsigned reg, unsigned sel) override {
    if (reg == 9 && sel == 0) return count_ += kCoreTimerStep;
    return cp0_[{reg, sel}];
  }
  void cp0_write(unsigned reg, unsigned sel, uint32_t value) override {
    if (reg == 9 && sel == 0) count_ = value;
    cp0_[{reg, sel}] = value;
    cp0_writes.push_back({reg, sel, value});
  }

  uint32_t status() { return cp0_[{12, 0}]; }

  struct Cp0Write {
    unsigned reg, sel;
    uint32_t value;
  };

  std::vector<Access> accesses;
  std::vector<Cp0Write> cp0_writes;
  std::function<void(uint32_t physical, uint32_t value)> on_store;

  // Stores only, in order.
  std::vector<Access> stores() const {
    std::vector<Access> out;
    for (const Access& a : accesses)
      if (a.kind == Access::Store) out.push_back(a);
    return out;
  }

  // Index of the first access to the given (kseg1) address, or -1.
  long first_access(uint32_t address, Access::Kind kind) const {
    for (size_t i = 0; i < accesses.size(); ++i)
      if (accesses[i].kind == kind && accesses[i].address == sfr::physical(address)) return static_cast<long>(i);
    return -1;
  }

 private:
  void log(Access::Kind kind, uint32_t physical, uint32_t value) {
    accesses.push_back({kind, physical, value, regs_[sfr::physical(sfr::address::LATA)],
                        regs_[sfr::physical(sfr::address::LATB)]});
  }

  std::set<uint32_t> aliased_;
  std::map<uint32_t, uint32_t> regs_;
  std::map<std::pair<unsigned, unsigned>, uint32_t> cp0_;
  uint32_t count_ = 0;
};

}  // namespace fake
