#include "chip/system_control.h"

namespace sim {

namespace {
constexpr uint32_t kCfgcon = 0x000, kDevid = 0x020, kSyskey = 0x030, kRcon = 0x400, kRswrst = 0x410;
constexpr uint32_t kIolock = 1u << 13, kPmdlock = 1u << 12, kLockBits = kIolock | kPmdlock;
constexpr uint32_t kKey1 = 0xAA996655, kKey2 = 0x556699AA;
constexpr uint32_t kSwrst = 1u << 0;
}  // namespace

SystemControl::SystemControl(Clock& clock, Record& record) : clock_(clock), record_(record) {
  define("CFGCON", kCfgcon, 0x00000008, 0x00003009);
  define("DEVID", kDevid, kDevId, 0, false);
  Reg& syskey = define("SYSKEY", kSyskey, 0, 0xFFFFFFFF, false);
  define("RCON", kRcon, kRconPor | kRconBor, 0x000003DF);
  define("RSWRST", kRswrst, 0, kSwrst);
  cfgcon_ = reg_at(kCfgcon);
  rcon_ = reg_at(kRcon);
  rswrst_ = reg_at(kRswrst);

  syskey.on_read = [] { return 0u; };
  reg_at(kSyskey)->on_write = [this](uint32_t, uint32_t requested) {
    if (requested == kKey1)
      unlock_ = Unlock::FirstKey;
    else if (requested == kKey2 && unlock_ == Unlock::FirstKey)
      unlock_ = Unlock::Open;
    else
      unlock_ = Unlock::Locked;
  };
  cfgcon_->on_write = [this](uint32_t before, uint32_t) {
    const uint32_t wanted = cfgcon_->value & kLockBits;
    uint32_t locks = before & kLockBits;
    if (wanted != locks) {
      if (!unlocked())
        record_.note(clock_.now(), name(), "CFGCON lock bits unchanged: the system is not unlocked");
      else
        locks |= wanted;  // with IOL1WAY/PMDL1WAY erased, a lock once set stays set
    }
    cfgcon_->value = (cfgcon_->value & ~kLockBits) | locks;
  };
  rswrst_->on_write = [this](uint32_t before, uint32_t) {
    if (!unlocked() && rswrst_->value != before) {
      rswrst_->value = before;
      record_.note(clock_.now(), name(), "RSWRST write ignored: the system is not unlocked");
    }
  };
  rswrst_->read_has_effect = true;  // a read with SWRST set resets the chip
  rswrst_->on_read = [this] {
    if (rswrst_->value & kSwrst) reset_requested_ = true;
    return rswrst_->value;
  };
}

bool SystemControl::io_locked() const { return cfgcon_->value & kIolock; }

void SystemControl::software_reset() {
  const uint32_t causes = rcon_->value;
  reset_registers();
  rcon_->value = causes | kRconSwr;
  unlock_ = Unlock::Locked;
  reset_requested_ = false;
}

void SystemControl::power_on() {
  reset_registers();
  unlock_ = Unlock::Locked;
  reset_requested_ = false;
}

}  // namespace sim
