// System registers: CFGCON (IOLOCK, PMDLOCK, JTAGEN, TDOEN), DEVID, the
// SYSKEY unlock, RCON (reset causes) and RSWRST (software reset).
//
// Unlock: writing 0xAA996655 then 0x556699AA to SYSKEY unlocks; any other
// write locks again. While unlocked, RSWRST.SWRST can be set and CFGCON's
// lock bits changed; a read of RSWRST with SWRST set asks for the software
// reset, which the chip performs when the CPU side takes it. With DEVCFG3
// erased (IOL1WAY = PMDL1WAY = 1), IOLOCK and PMDLOCK cannot be cleared
// once set. RCON keeps its flags across a software reset and gains SWR.
#pragma once

#include "core/bus.h"

namespace sim {

class SystemControl : public RegisterBlock {
 public:
  static constexpr uint32_t kBase = 0x1F80F200;  // physical: CFGCON
  static constexpr uint32_t kSize = 0x420;       // up to RSWRST
  static constexpr uint32_t kDevId = 0x04D00053;
  static constexpr uint32_t kRconPor = 1u << 0;
  static constexpr uint32_t kRconBor = 1u << 1;
  static constexpr uint32_t kRconSwr = 1u << 6;

  SystemControl(Clock& clock, Record& record);
  const char* name() const override { return "SYSTEM"; }

  bool io_locked() const;
  bool unlocked() const { return unlock_ == Unlock::Open; }
  bool reset_requested() const { return reset_requested_; }
  // The chip performs the software reset: registers back to reset values,
  // RCON.SWR set, the request consumed.
  void software_reset();
  void power_on();

  // Snapshots.
  struct State {
    std::vector<uint32_t> registers;
    int unlock;
    bool reset_requested;
  };
  State save() const { return {save_registers(), static_cast<int>(unlock_), reset_requested_}; }
  void restore(const State& s) {
    restore_registers(s.registers);
    unlock_ = static_cast<Unlock>(s.unlock);
    reset_requested_ = s.reset_requested;
  }

 private:
  enum class Unlock { Locked, FirstKey, Open };
  Clock& clock_;
  Record& record_;
  Reg* cfgcon_;
  Reg* rcon_;
  Reg* rswrst_;
  Unlock unlock_ = Unlock::Locked;
  bool reset_requested_ = false;
};

}  // namespace sim
