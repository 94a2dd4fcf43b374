// The chip's peripheral bus. It decodes an access once: physical address and
// width become (peripheral, register, operation), with the SET/CLR/INV
// aliases resolved here so that no model decodes an alias itself.
//
// An address inside a range marked unmodelled (the chip's SFR sectors) that
// no model claims is a gap (the real chip has something there that we do
// not model): the access is recorded once and reads as 0. Any other address
// no model claims is a bus error, which the CPU turns into the chip's
// bus-error exception.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/record.h"

namespace sim {

enum class Op { Write, Clear, Set, Invert };

class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual const char* name() const = 0;
  // `offset` is relative to the peripheral's base. Return false when no
  // register sits there. `lanes` is the byte-lane mask of the access
  // (0xFFFFFFFF for a word).
  virtual bool read(uint32_t offset, uint32_t& value) = 0;
  virtual bool write(uint32_t offset, Op op, uint32_t value, uint32_t lanes) = 0;
  // True if the register at `offset` has SET/CLR/INV aliases at +4/+8/+C.
  virtual bool has_aliases(uint32_t offset) const = 0;
  // True if reading the register at `offset` has no effect and its value
  // changes only at the peripheral's own clock events or through a write:
  // a loop that polls it and sees the same value twice sees it until then.
  // A register that follows time by itself (a counter) is not steady.
  virtual bool read_is_steady(uint32_t) const { return false; }
  // True if reading the register at `offset` changes something (takes a
  // byte from a receive buffer, asks for a reset): an onlooker (a
  // debugger) must not read it.
  virtual bool read_has_effect(uint32_t) const { return false; }
};

// What an onlooker's read of an SFR comes to (Bus::peek).
enum class Peek { Value, HasEffect, Nothing };

enum class Access { Ok, Gap, BusError };

class Bus {
 public:
  Bus(Clock& clock, Record& record) : clock_(clock), record_(record) {}

  // Claims [physical_base, physical_base + size) for `p`.
  void attach(uint32_t physical_base, uint32_t size, Peripheral& p);
  // Marks a range where the real chip has registers: an address there that
  // no peripheral claims is a gap, not a bus error.
  void add_unmodelled(uint32_t physical_base, uint32_t size);

  // size is 1, 2 or 4; the address is physical.
  Access read(uint32_t physical, unsigned size, uint32_t& value);
  Access write(uint32_t physical, unsigned size, uint32_t value);
  // A steady read (see Peripheral::read_is_steady(); of the register
  // itself, not one of its aliases) in one call: if the read at `physical`
  // is steady, does it as read() would and returns true; otherwise does
  // nothing and returns false (the caller then makes an ordinary access).
  bool read_if_steady(uint32_t physical, unsigned size, uint32_t& value);
  // A read by an onlooker (a debugger), not by the firmware: the value the
  // firmware would read, with nothing changed and nothing recorded (an
  // unmodelled register reads 0 and is not a gap). A register whose read
  // has an effect is not read; an address with no register is Nothing.
  Peek peek(uint32_t physical, unsigned size, uint32_t& value);


 private:
  struct Window {
    uint32_t base;
    uint32_t size;
    Peripheral* p;
  };
  Window* find(uint32_t physical);
  Access read_from(Window& w, uint32_t physical, unsigned size, uint32_t& value);
  Access unclaimed(uint32_t physical, bool is_write);
  bool unmodelled(uint32_t physical) const;

  Clock& clock_;
  Record& record_;
  std::vector<Window> windows_;  // sorted by base; windows never overlap
  std::vector<Window> unmodelled_;
  size_t last_ = 0;  // index of the window that served the last access
  // The gaps reported since the record's last restart, as address * 2 +
  // (1 for a write): a firmware may touch a gap millions of times, and
  // only its first access is worth the message the record keeps.
  std::unordered_set<uint64_t> reported_gaps_;
  uint64_t reported_since_restart_ = 0;  // the record's restarts() they belong to
};

// A peripheral described as a table of registers: reset value, the access
// mode of its bits (read-only unless writable; clear-only: software may
// clear them but not set them, as for an overflow flag the hardware sets),
// aliases, and hooks where a read or a write has an effect. Status bits
// that follow from state are computed in on_read, never stored twice.
class RegisterBlock : public Peripheral {
 public:
  struct Reg {
    std::string name;
    uint32_t offset = 0;
    uint32_t reset = 0;
    uint32_t writable = 0xFFFFFFFF;
    uint32_t clear_only = 0;  // writable bits that a store can clear but not set
    bool aliases = true;
    uint32_t value = 0;
    // Value a read returns (defaults to `value`); may have side effects,
    // and then says so in read_has_effect.
    std::function<uint32_t()> on_read;
    bool read_has_effect = false;
    // Called after every write (the stored value already updated, writable
    // bits only) with the value before and the whole value the write asked
    // for, read-only bits included: a transmit buffer defined with
    // writable = 0 sees its data in `requested`.
    std::function<void(uint32_t before, uint32_t requested)> on_write;
  };

  bool read(uint32_t offset, uint32_t& value) override;
  bool write(uint32_t offset, Op op, uint32_t value, uint32_t lanes) override;
  bool has_aliases(uint32_t offset) const override;
  bool read_has_effect(uint32_t offset) const override {
    const Reg* r = reg_at(offset);
    return r != nullptr && r->read_has_effect;
  }

  // Every register back to its reset value.
  void reset_registers();
  // The registers' stored values, for snapshots, and back to them.
  std::vector<uint32_t> save_registers() const;
  void restore_registers(const std::vector<uint32_t>& values);
  Reg* reg_at(uint32_t offset);
  const Reg* reg_at(uint32_t offset) const;

 protected:
  // `offset` is a multiple of 4, like every register offset of the chip.
  Reg& define(std::string name, uint32_t offset, uint32_t reset, uint32_t writable = 0xFFFFFFFF, bool aliases = true);

 private:
  // A deque, so that the reference define() returns (and the pointers in
  // by_word_) stay valid while more registers are defined after it.
  std::deque<Reg> regs_;
  // The register at each word offset (offset / 4), or null: every access
  // looks its register up here.
  std::vector<Reg*> by_word_;
};

}  // namespace sim
