// The M4K's coprocessor 0 as far as this chip needs it: Status, Cause,
// EPC, BadVAddr, EBase, IntCtl and SRSCtl live here; Count and Compare
// belong to the chip's core timer (they run on the chip's clock), so reads
// and writes of those two go there. Unicorn's own CP0 does not keep time
// and cannot be read for most of these registers, so the emulator keeps
// this model and pushes Status into Unicorn whenever it changes.
#pragma once

#include <cstdint>
#include <optional>

#include "chip/core_timer.h"

namespace sim {

namespace cp0 {
inline constexpr uint32_t kStatusIE = 1u << 0, kStatusEXL = 1u << 1, kStatusERL = 1u << 2, kStatusBEV = 1u << 22;
inline constexpr unsigned kStatusIplShift = 10;
inline constexpr uint32_t kCauseBD = 1u << 31, kCauseTI = 1u << 30, kCauseIV = 1u << 23;
inline constexpr unsigned kCauseRiplShift = 10, kCauseExcShift = 2;

// Exception codes (Cause.ExcCode).
enum class Exc : unsigned {
  Interrupt = 0, AddressLoad = 4, AddressStore = 5, InstructionBus = 6, DataBus = 7,
  Syscall = 8, Break = 9, Reserved = 10, Coprocessor = 11, Overflow = 12, Trap = 13,
};
const char* exception_name(Exc e);

// Physical addresses of the bootstrap vectors (Status.BEV = 1), kseg1.
inline constexpr uint32_t kResetVector = 0xBFC00000;
inline constexpr uint32_t kBootGeneralVector = 0xBFC00380;
inline constexpr uint32_t kBootInterruptVector = 0xBFC00400;
}  // namespace cp0

class Cp0 {
 public:
  explicit Cp0(CoreTimer& core_timer) : core_timer_(core_timer) {}

  // Reset state: BEV and ERL set, interrupts off, EBase 0x80000000.
  void reset();

  // mfc0 / mtc0 of (reg, sel); nullopt for a register not modelled here.
  std::optional<uint32_t> read(unsigned reg, unsigned sel) const;
  // Returns false for a register not modelled here.
  bool write(unsigned reg, unsigned sel, uint32_t value);

  uint32_t status() const { return status_; }
  void set_status(uint32_t v) { status_ = v; }
  uint32_t cause() const;
  uint32_t ebase() const { return ebase_; }
  unsigned vector_spacing() const { return ((intctl_ >> 5) & 0x1F) * 32; }
  unsigned ipl() const { return (status_ >> cp0::kStatusIplShift) & 0x3F; }

  // Whether the core accepts an interrupt of `priority` now.
  bool accepts_interrupt(int priority) const;

  // Interrupt entry in external-interrupt-controller mode: EPC (the
  // instruction set in bit 0), RIPL, EXL; returns the vector address.
  uint32_t enter_interrupt(uint32_t restart_pc, int vector, int priority, bool multi_vector);
  // General exception: EPC (`restart`: the instruction, or the jump when
  // it sits in a delay slot, with the instruction set in bit 0) and
  // Cause.BD unless EXL is already set; returns the vector address.
  uint32_t enter_exception(cp0::Exc code, uint32_t restart, bool in_delay_slot, std::optional<uint32_t> bad_address);
  // eret: EXL (or, when set, ERL) cleared; returns where execution goes
  // on, its bit 0 the instruction set.
  uint32_t eret();

  // Snapshots: every register kept here (Count and Compare are the core
  // timer's, which the chip saves).
  struct State {
    uint32_t status, cause, epc, error_epc, bad_vaddr, ebase, intctl;
  };
  State save() const { return {status_, cause_, epc_, error_epc_, bad_vaddr_, ebase_, intctl_}; }
  void restore(const State& s) {
    status_ = s.status;
    cause_ = s.cause;
    epc_ = s.epc;
    error_epc_ = s.error_epc;
    bad_vaddr_ = s.bad_vaddr;
    ebase_ = s.ebase;
    intctl_ = s.intctl;
  }

 private:
  uint32_t general_vector() const;

  CoreTimer& core_timer_;
  uint32_t status_ = 0;
  uint32_t cause_ = 0;  // TI comes from the core timer
  uint32_t epc_ = 0;
  uint32_t error_epc_ = 0;
  uint32_t bad_vaddr_ = 0;
  uint32_t ebase_ = 0;
  uint32_t intctl_ = 0;
};

}  // namespace sim
