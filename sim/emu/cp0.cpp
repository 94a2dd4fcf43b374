/*
 * Keeps the CPU's system registers and works out where execution goes on an interrupt, an
 * exception or an eret. Software's reads and writes arrive by register and select number, and
 * masks protect the bits it may not change. Entry saves a restart address and sets EXL, which
 * blocks further interrupts; eret clears it again. These methods only update state and return an
 * address, so the caller must move the PC there itself.
 */
#include "emu/cp0.h"

namespace sim {

namespace cp0 {
const char* exception_name(Exc e) {
  switch (e) {
    case Exc::Interrupt: return "interrupt";
    case Exc::AddressLoad: return "address error on load or fetch";
    case Exc::AddressStore: return "address error on store";
    case Exc::InstructionBus: return "instruction fetch bus error";
    case Exc::DataBus: return "data bus error";
    case Exc::Syscall: return "syscall";
    case Exc::Break: return "break";
    case Exc::Reserved: return "reserved instruction";
    case Exc::Coprocessor: return "coprocessor unusable";
    case Exc::Overflow: return "arithmetic overflow";
    case Exc::Trap: return "trap";
  }
  return "exception";
}
}  // namespace cp0

using namespace cp0;

namespace {
// Status bits software can change: CU0, BEV, SR, NMI, IPL, IM1..0, UM,
// ERL, EXL, IE.
constexpr uint32_t kStatusWritable = (1u << 28) | (1u << 22) | (1u << 20) | (1u << 19) | (0x3Fu << 10) |
                                     (3u << 8) | (1u << 4) | kStatusERL | kStatusEXL | kStatusIE;
// Cause bits software can change: DC, IV, IP1..0.
constexpr uint32_t kCauseWritable = (1u << 27) | kCauseIV | (3u << 8);
constexpr uint32_t kEbaseWritable = 0x3FFFF000;
constexpr uint32_t kIntctlWritable = 0x1F << 5;
}  // namespace

void Cp0::reset() {
  status_ = kStatusBEV | kStatusERL;
  cause_ = 0;
  ebase_ = 0x80000000;
  intctl_ = 0;
  // EPC, ErrorEPC and BadVAddr keep whatever they held.
}

// TI is merged in at each read, so it follows the core timer without a stored copy.
uint32_t Cp0::cause() const { return cause_ | (core_timer_.timer_interrupt() ? kCauseTI : 0); }

std::optional<uint32_t> Cp0::read(unsigned reg, unsigned sel) const {
  // Register and select form one key, EBase (15, 1) being 121; keys stay distinct only while sel
  // is below 8.
  switch (reg * 8 + sel) {
    case 8 * 8: return bad_vaddr_;
    case 9 * 8: return core_timer_.count();
    case 11 * 8: return core_timer_.compare();
    case 12 * 8: return status_;
    case 12 * 8 + 1: return intctl_;
    case 12 * 8 + 2: return 0u;  // SRSCtl: one register set only (HSS = 0)
    case 13 * 8: return cause();
    case 14 * 8: return epc_;
    case 15 * 8 + 1: return ebase_;
    case 30 * 8: return error_epc_;
    default: return std::nullopt;
  }
}

bool Cp0::write(unsigned reg, unsigned sel, uint32_t value) {
  switch (reg * 8 + sel) {
    case 8 * 8: return true;  // BadVAddr is read-only
    case 9 * 8: core_timer_.set_count(value); return true;
    case 11 * 8: core_timer_.set_compare(value); return true;
    case 12 * 8: status_ = (status_ & ~kStatusWritable) | (value & kStatusWritable); return true;
    case 12 * 8 + 1: intctl_ = (intctl_ & ~kIntctlWritable) | (value & kIntctlWritable); return true;
    case 12 * 8 + 2: return true;  // no shadow sets: nothing to select
    case 13 * 8: cause_ = (cause_ & ~kCauseWritable) | (value & kCauseWritable); return true;
    case 14 * 8: epc_ = value; return true;
    // Bit 31 is forced on, bit 30 and the low 12 bits off: writing 0x9D001234 stores 0x9D001000.
    case 15 * 8 + 1: ebase_ = 0x80000000u | (value & kEbaseWritable); return true;
    case 30 * 8: error_epc_ = value; return true;
    default: return false;
  }
}

bool Cp0::accepts_interrupt(int priority) const {
  if ((status_ & (kStatusIE | kStatusEXL | kStatusERL)) != kStatusIE) return false;
  // Strictly above: a request at the current level waits, and at IPL 0 priority 0 is not taken.
  return static_cast<unsigned>(priority) > ipl();
}

uint32_t Cp0::general_vector() const { return (status_ & kStatusBEV) ? kBootGeneralVector : ebase_ + 0x180; }

uint32_t Cp0::enter_interrupt(uint32_t restart_pc, int vector, int priority, bool multi_vector) {
  epc_ = restart_pc;
  // Clearing ExcCode also sets it, since Interrupt is code 0.
  cause_ &= ~(kCauseBD | (0x3Fu << kCauseRiplShift) | (0x1Fu << kCauseExcShift));
  cause_ |= static_cast<uint32_t>(priority & 0x3F) << kCauseRiplShift;
  status_ |= kStatusEXL;
  if (!(cause_ & kCauseIV)) return general_vector();
  if (status_ & kStatusBEV) return kBootInterruptVector;
  // With IntCtl's spacing field at 1 (32 bytes), vector 5 enters at EBase + 0x2A0; spacing 0 puts
  // every vector at EBase + 0x200.
  return ebase_ + 0x200 + (multi_vector ? static_cast<uint32_t>(vector) * vector_spacing() : 0);
}

uint32_t Cp0::enter_exception(Exc code, uint32_t restart, bool in_delay_slot, std::optional<uint32_t> bad_address) {
  // An exception inside a handler keeps the first EPC and BD, so eret still returns to the code
  // interrupted first.
  if (!(status_ & kStatusEXL)) {
    epc_ = restart;
    cause_ = in_delay_slot ? (cause_ | kCauseBD) : (cause_ & ~kCauseBD);
  }
  cause_ = (cause_ & ~(0x1Fu << kCauseExcShift)) | (static_cast<unsigned>(code) << kCauseExcShift);
  if (bad_address) bad_vaddr_ = *bad_address;
  status_ |= kStatusEXL;
  return general_vector();
}

uint32_t Cp0::eret() {
  // ERL goes first and leaves EXL alone; it is set after reset, so an eret then returns to
  // ErrorEPC.
  if (status_ & kStatusERL) {
    status_ &= ~kStatusERL;
    return error_epc_;
  }
  status_ &= ~kStatusEXL;
  return epc_;
}

}  // namespace sim
