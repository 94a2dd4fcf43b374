#include "emu/emulator.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/format.h"
#include "emu/mips_instruction.h"

namespace sim {

using cp0::Exc;
using memory::kBootFlash;
using memory::kProgramFlash;
using memory::kRam;
using memory::to_physical;

namespace {

// RAM is served through callbacks, since Unicorn stores to mapped memory
// slowly (docs/emulator.md). So code cannot run from RAM: a fetch there is
// an instruction bus error, as on the chip without a program partition of
// RAM. (Stores: Emulator::ram_write_hook.)
uint64_t ram_read_hook(uc_engine*, uint64_t offset, unsigned size, void* ram) {
  uint32_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(ram) + offset, size);  // both little-endian
  return v;
}

// Code hooks are added by views of 4 MB (see install_code_hooks()).
constexpr unsigned kViewShift = 22;


// run_until() stops before a block by sending the CPU here: the fetch
// fails, Unicorn returns, and the block runs on the next call. (Asking
// Unicorn to stop instead lets the block run with its code hooks skipped.)
constexpr uint32_t kStopAddress = 0xBFC00000 + Memories::whole_pages(kBootFlash.size);


// QEMU's numbers for the MIPS exceptions that reach the interrupt hook.
std::optional<Exc> exception_of(uint32_t number) {
  switch (number) {
    case 12: return Exc::AddressLoad;
    case 13: return Exc::AddressStore;
    case 15: return Exc::InstructionBus;
    case 17: return Exc::Syscall;
    case 18: return Exc::Break;
    case 19: return Exc::Coprocessor;
    case 20: return Exc::Reserved;
    case 21: return Exc::Overflow;
    case 22: return Exc::Trap;
    case 26: case 27: case 28: return Exc::DataBus;  // unmapped user segment, data bus error
    default: return std::nullopt;
  }
}
}  // namespace

Emulator::Emulator(Pic32mx250& chip, IdleLoops idle_loops)
    : chip_(chip), cp0_(chip.core_timer()), skipper_(cpu_, finder_, idle_loops == IdleLoops::Skip) {
  // The DMA reaches the same bytes over the chip's bus.
  chip_.ram().back(memories_.ram().data());
  chip_.flash().back(memories_.flash().data());
  chip_.boot_flash().back(memories_.boot().data());
}

Emulator::~Emulator() {
  close_engine();
  chip_.ram().release();
  chip_.flash().release();
  chip_.boot_flash().release();
}

void Emulator::close_engine() {
  if (clean_context_ != nullptr) uc_context_free(clean_context_);
  clean_context_ = nullptr;
  if (uc_ != nullptr) uc_close(uc_);
  uc_ = nullptr;
}

void Emulator::open_engine() {
  close_engine();
  auto check = [](uc_err e, const char* what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(e));
  };
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_), "open");
  // The 4KEm is the M4K's sibling: MIPS32r2 with MIPS16e as its compressed
  // instruction set and fixed mapping instead of a TLB. (Unicorn's M14K
  // would take microMIPS for the compressed code.)
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_4KEM), "cpu model");
  std::vector<uint8_t>& ram = memories_.ram();
  std::vector<uint8_t>& flash = memories_.flash();
  std::vector<uint8_t>& boot = memories_.boot();
  check(uc_mmio_map(uc_, kRam.physical, ram.size(), ram_read_hook, ram.data(), ram_write_hook, this), "map RAM");
  check(uc_mem_map_ptr(uc_, kProgramFlash.physical, flash.size(), UC_PROT_READ | UC_PROT_EXEC, flash.data()),
        "map flash");
  check(uc_mem_map_ptr(uc_, kBootFlash.physical, boot.size(), UC_PROT_READ | UC_PROT_EXEC, boot.data()),
        "map boot flash");
  windows_.clear();
  // The SFR sectors, rounded to whole pages. Anything else in the SFR
  // window is left unmapped, so that Unicorn itself stops on an access
  // there and the bus error is exact.
  windows_.reserve(std::size(memory::kSfrSectors));
  for (const memory::Region& s : memory::kSfrSectors) {
    windows_.push_back({this, s.physical});
    check(uc_mmio_map(uc_, s.physical, Memories::whole_pages(s.size), mmio_read_hook, &windows_.back(), mmio_write_hook,
                      &windows_.back()),
          "map SFRs");
  }
  uc_hook h;
  check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(block_hook), this, 1, 0), "block hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt_hook), this, 1, 0), "exception hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(memory_fault_hook),
                    this, 1, 0),
        "fault hook");
}

void Emulator::load(const std::string& path) {
  const ElfImage image = ElfImage::read(path);
  memories_.clear();
  for (const auto& s : image.segments)
    std::memcpy(memories_.at(s.physical, s.bytes.size()), s.bytes.data(), s.bytes.size());
  symbols_ = image.symbols;
  finder_.clear();  // decoded from the image before

  open_engine();
  install_code_hooks(image);
  cycles_ = start_cycles_ = chip_.clock().now();
  idle_cycles_ = 0;
  interrupts_ = exceptions_ = 0;
  skipper_.reset_skipped();
  halt_reason_.clear();
  reset_cpu();
  if (uc_context_alloc(uc_, &clean_context_) != UC_ERR_OK || uc_context_save(uc_, clean_context_) != UC_ERR_OK)
    throw std::runtime_error("Unicorn: context");
}

// The instructions the emulator must see before they run: every CP0
// operation (and the one after an mfc0/di/ei, where the value read is put
// into its register), break, syscall and the conditional traps. Hooks
// cover only these addresses, in both the kseg0 and the kseg1 view, and a
// view's hooks are added only when code there first runs: every hooked
// instruction costs a walk over all the hooks (docs/emulator.md).
void Emulator::install_code_hooks(const ElfImage& image) {
  std::set<uint32_t> addresses;
  for (const auto& range : image.code) {
    for (uint32_t a = (range.begin + 3) & ~3u; a + 4 <= range.end; a += 4) {
      const uint32_t w = fetch(a);
      const mips::Cp0Op op = mips::cp0_op(w);
      if (op == mips::Cp0Op::None && !mips::is_break(w) && !mips::is_syscall(w) && !mips::is_trap(w)) continue;
      for (uint32_t view : {a, a ^ 0x20000000u}) {
        addresses.insert(view);
        if (op == mips::Cp0Op::Mfc0 || op == mips::Cp0Op::Di || op == mips::Cp0Op::Ei) addresses.insert(view + 4);
      }
    }
  }
  view_hooks_.clear();
  current_view_ = 0;
  for (auto it = addresses.begin(); it != addresses.end();) {
    const uint32_t begin = *it;
    uint32_t end = begin;
    for (++it; it != addresses.end() && *it == end + 4 && (*it >> kViewShift) == (begin >> kViewShift); ++it) end = *it;
    view_hooks_[begin >> kViewShift].emplace_back(begin, end + 3);
  }
}

// Called at a block start in another view than the block before; when the
// block is the first in its view, adds that view's code hooks, has the
// block translated again with them and returns true: the block then
// starts over as if for the first time.
bool Emulator::enter_view(uint32_t address) {
  const uint32_t view = address >> kViewShift;
  current_view_ = view;
  const auto it = view_hooks_.find(view);
  if (it == view_hooks_.end()) return false;
  for (const auto& [begin, end] : it->second) {
    uc_hook h;
    if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(code_hook), this, begin, end) != UC_ERR_OK)
      throw std::runtime_error("Unicorn: code hook");
  }
  view_hooks_.erase(it);
  uc_ctl_remove_cache(uc_, uint64_t(view) << kViewShift, (uint64_t(view) + 1) << kViewShift);
  uc_reg_write(uc_, UC_MIPS_REG_PC, &address);
  return true;
}

void Emulator::reset_cpu() {
  cp0_.reset();
  push_status();
  for (unsigned r = 1; r < 32; ++r) set_reg(r, 0);
  pc_ = cp0::kResetVector;
  pending_write_.reset();
  pending_exception_.reset();
  pending_reset_ = false;
  waiting_ = false;
  interrupt_check_ = true;
  previous_block_end_ = 0;
  disturb();
}

// ---------------------------------------------------------------------------
// Running

Emulator::RunResult Emulator::run_until(Cycles t) {
  if (uc_ == nullptr) throw std::logic_error("Emulator::run_until before load");
  stop_at_ = t;
  while (halt_reason_.empty() && cycles_ < t) {
    if (waiting_) {
      idle();
      continue;
    }
    next_event_ = chip_.clock().next_event();
    interrupt_check_ = true;
    disturb();  // memory may have been written from outside
    const uc_err err = uc_emu_start(uc_, pc_, 0, 0, 0);
    uc_reg_read(uc_, UC_MIPS_REG_PC, &pc_);
    if (fault_resume_) {
      if (fault_in_delay_slot_) forget_pending_branch();
      pc_ = *fault_resume_;
      fault_resume_.reset();
      continue;
    }
    if (err != UC_ERR_OK && halt_reason_.empty())
      halt_reason_ = std::string("the CPU stopped at ") + hex(pc_) + ": " + uc_strerror(err);
  }
  if (halt_reason_.empty() && chip_.clock().now() < t) chip_.clock().advance_to(t);
  return {halt_reason_};
}

// wait: the core sleeps until an interrupt request arrives (it then goes on
// after the wait, taking the interrupt first if it may), idling the clock
// from event to event.
void Emulator::idle() {
  for (;;) {
    catch_up_clock(cycles_);
    if (const auto request = chip_.interrupt_request(); request && request->priority > static_cast<int>(cp0_.ipl())) {
      waiting_ = false;
      if (cp0_.accepts_interrupt(request->priority)) {
        pc_ = cp0_.enter_interrupt(pc_, request->vector, request->priority, chip_.multi_vector());
        chip_.interrupt_entered(*request);
        push_status();
        ++interrupts_;
      }
      return;
    }
    if (cycles_ >= stop_at_) return;
    const Cycles next = std::min(chip_.clock().next_event(), stop_at_);
    if (next > cycles_) {
      idle_cycles_ += next - cycles_;
      cycles_ = next;
    }
  }
}

void Emulator::catch_up_clock(Cycles t) {
  Clock& clock = chip_.clock();
  if (t >= next_event_) {
    disturb(t);  // an event may change what the CPU reads (the DMA writes RAM)
    interrupt_check_ = true;
  }
  if (t > clock.now() || t >= next_event_) clock.advance_to(t);
  next_event_ = clock.next_event();
}

// ---------------------------------------------------------------------------
// Hooks

// A store to RAM; one that leaves the bytes as they were does not count
// as a change for the loop skipper.
void Emulator::ram_write_hook(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  auto* emu = static_cast<Emulator*>(self);
  const uint32_t v = static_cast<uint32_t>(value);
  uint8_t* p = emu->memories_.ram().data() + offset;
  if (std::memcmp(p, &v, size) == 0) return;
  std::memcpy(p, &v, size);
  emu->disturb();
}

void Emulator::block_hook(uc_engine*, uint64_t address, uint32_t size, void* self) {
  static_cast<Emulator*>(self)->on_block(static_cast<uint32_t>(address), size);
}
void Emulator::code_hook(uc_engine*, uint64_t address, uint32_t, void* self) {
  static_cast<Emulator*>(self)->on_code(static_cast<uint32_t>(address));
}
void Emulator::interrupt_hook(uc_engine*, uint32_t number, void* self) {
  static_cast<Emulator*>(self)->on_cpu_exception(number);
}
bool Emulator::memory_fault_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value,
                                 void* self) {
  return static_cast<Emulator*>(self)->on_memory_fault(type, static_cast<uint32_t>(address),
                                                       static_cast<unsigned>(size), static_cast<uint32_t>(value));
}
uint64_t Emulator::mmio_read_hook(uc_engine*, uint64_t offset, unsigned size, void* window) {
  auto* w = static_cast<MmioWindow*>(window);
  return w->emu->on_mmio(w->base + static_cast<uint32_t>(offset), size, false, 0);
}
void Emulator::mmio_write_hook(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* window) {
  auto* w = static_cast<MmioWindow*>(window);
  w->emu->on_mmio(w->base + static_cast<uint32_t>(offset), size, true, static_cast<uint32_t>(value));
}

void Emulator::on_block(uint32_t address, uint32_t size) {
  if (pending_write_) {
    set_reg(pending_write_->reg, pending_write_->value);
    pending_write_.reset();
  }
  if ((address >> kViewShift) != current_view_ && enter_view(address)) return;
  if (pending_reset_ || pending_exception_) {
    service_pending();
    return;
  }
  if (diverted_at(address)) return;
  // A block that has just run as the block before or as its end: after
  // counting on its iterations, the checks again at the new time.
  const unsigned length = std::max(1u, size / 4);
  Cycles repeats = 0;
  if (previous_block_end_ == address + 4 * length && address >= block_address_)
    repeats = skipper_.skip_repeats(address, length, block_cycles_ + (address - block_address_) / 4,
                                    interrupt_check_);
  if (repeats != 0) {
    cycles_ += repeats;
    if (diverted_at(address)) return;
  } else {
    cycles_ += skipper_.watch(address, previous_block_end_, interrupt_check_);
  }
  block_address_ = address;
  block_cycles_ = cycles_;
  block_length_ = length;
  finder_.enter_block(address, length);
  previous_block_end_ = address + block_length_ * 4;
  cycles_ += block_length_;
}

bool Emulator::divert_if_due(uint32_t address) {
  if (cycles_ >= next_event_) catch_up_clock(cycles_);
  if (interrupt_check_ && try_interrupt(address)) return true;
  if (cycles_ >= stop_at_) {
    stop_resume_ = address;
    uint32_t stop = kStopAddress;
    uc_reg_write(uc_, UC_MIPS_REG_PC, &stop);
    return true;
  }
  return false;
}

void Emulator::on_code(uint32_t address) {
  if (pending_write_) {
    set_reg(pending_write_->reg, pending_write_->value);
    pending_write_.reset();
  }
  // Leaving a delay slot from a code hook does not stop the slot's
  // instruction: pending work waits for the next block (the branch's
  // target), and an exception raised in a slot is left to Unicorn.
  const bool slot = in_delay_slot(address);
  if ((pending_reset_ || pending_exception_) && !slot) {
    cycles_ = block_cycles_ + (address - block_address_) / 4;  // this instruction does not run
    service_pending();
    return;
  }
  if (annulled(address)) return;
  const uint32_t w = fetch(address);
  const Cycles t = block_cycles_ + (address - block_address_) / 4;
  const bool count_read = mips::cp0_op(w) == mips::Cp0Op::Mfc0 && mips::rd(w) == 9 && mips::cp0_sel(w) == 0;
  if (mips::cp0_op(w) != mips::Cp0Op::None && !count_read) disturb();
  switch (mips::cp0_op(w)) {
    case mips::Cp0Op::Mfc0: {
      catch_up_clock(t);
      const auto v = cp0_.read(mips::rd(w), mips::cp0_sel(w));
      if (v && mips::rt(w) != 0) pending_write_ = PendingWrite{mips::rt(w), *v};
      if (count_read) {
        // (A block may start in a delay slot: a branch just before it
        // counts as one.)
        if (slot || mips::has_delay_slot(fetch(address - 4)) || mips::rt(w) == 0) disturb();
        else skipper_.count_read(address, mips::rt(w), *v);
      }
      return;
    }
    case mips::Cp0Op::Mtc0:
      catch_up_clock(t);
      if (cp0_.write(mips::rd(w), mips::cp0_sel(w), reg(mips::rt(w)))) {
        next_event_ = chip_.clock().next_event();
        interrupt_check_ = true;
      }
      return;
    case mips::Cp0Op::Di:
    case mips::Cp0Op::Ei: {
      const uint32_t before = cp0_.status();
      const bool ei = mips::cp0_op(w) == mips::Cp0Op::Ei;
      cp0_.set_status(ei ? (before | cp0::kStatusIE) : (before & ~cp0::kStatusIE));
      if (mips::rt(w) != 0) pending_write_ = PendingWrite{mips::rt(w), before};
      interrupt_check_ = true;
      return;
    }
    case mips::Cp0Op::Eret:
      cycles_ = t + 1;
      redirect(cp0_.eret());
      push_status();
      interrupt_check_ = true;
      return;
    case mips::Cp0Op::Wait:
      // Unicorn halts after the wait and run_until() idles from there on.
      cycles_ = t + 1;
      waiting_ = true;
      return;
    case mips::Cp0Op::None: break;
  }
  if (slot) return;
  std::optional<Exc> code;
  if (mips::is_break(w)) code = Exc::Break;
  if (mips::is_syscall(w)) code = Exc::Syscall;
  if (mips::is_trap(w) && mips::trap_fires(w, reg(mips::rs(w)), reg(mips::rt(w)))) code = Exc::Trap;
  if (!code) return;
  disturb();
  cycles_ = t + 1;
  redirect(exception(*code, address, ""));
}

// Exceptions Unicorn raises itself (reserved instruction, address error,
// break, syscall and traps in a delay slot,
// and the ones in code outside the image's code sections). Unicorn does not
// say where: the instruction is looked for in the current block.
void Emulator::on_cpu_exception(uint32_t number) {
  disturb();
  const auto code = exception_of(number);
  uint32_t pc = block_address_;
  for (unsigned i = 0; i < block_length_; ++i) {
    const uint32_t a = block_address_ + 4 * i;
    const uint32_t w = fetch(a);
    const auto m = mips::memory_access(w);
    const bool address_error = code == Exc::AddressLoad || code == Exc::AddressStore;
    if ((address_error && m.valid && m.width > 1 && ((reg(m.base) + m.offset) & (m.width - 1)) != 0) ||
        (code == Exc::Break && mips::is_break(w)) || (code == Exc::Syscall && mips::is_syscall(w)) ||
        (code == Exc::Trap && mips::is_trap(w) && mips::trap_fires(w, reg(mips::rs(w)), reg(mips::rt(w))))) {
      pc = a;
      break;
    }
  }
  cycles_ = block_cycles_ + (pc - block_address_) / 4 + 1;
  const std::string detail = code ? "" : " (CPU exception " + std::to_string(number) + ")";
  redirect(exception(code.value_or(Exc::Reserved), pc, detail), in_delay_slot(pc));
}

// An access outside every mapped region (or a store to flash): the chip's
// bus error. Unicorn stops; run_until() goes on at the exception vector.
bool Emulator::on_memory_fault(uc_mem_type type, uint32_t address, unsigned size, uint32_t value) {
  disturb();
  const bool fetch_fault = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  if (fetch_fault && to_physical(address) == to_physical(kStopAddress) && stop_resume_) {
    fault_resume_ = *stop_resume_;
    stop_resume_.reset();
    fault_in_delay_slot_ = false;
    return false;
  }
  if (fetch_fault) {
    const uint32_t general = (cp0_.status() & cp0::kStatusBEV) ? cp0::kBootGeneralVector : cp0_.ebase() + 0x180;
    if (address == general) {
      halt_reason_ = "the exception vector " + hex(address) + " is outside the chip's memory";
      return false;
    }
    fault_resume_ = exception(Exc::InstructionBus, address, "");
    fault_in_delay_slot_ = false;
    previous_block_end_ = 0;
    return false;
  }
  const bool store = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const int found = finder_.find(to_physical(address), size, store, value);
  const unsigned index = found < 0 ? 0 : static_cast<unsigned>(found);
  const uint32_t pc = block_address_ + 4 * index;
  cycles_ = block_cycles_ + index + 1;
  fault_resume_ = exception(Exc::DataBus, pc, std::string(" (") + (store ? "write to " : "read of ") + hex(address) + ")");
  fault_in_delay_slot_ = in_delay_slot(pc);
  previous_block_end_ = 0;
  return false;
}

// An SFR access: the chip's clock is moved to the cycle of the instruction
// that makes it, then the bus does the rest. A steady read (see
// Peripheral::read_is_steady()) changes nothing in the chip: it returns
// what it returned last time round until an event falls due (which
// catch_up_clock() tells the loop skipper) or the CPU writes an SFR
// (which disturbs it), and it cannot change the interrupt request.
uint32_t Emulator::on_mmio(uint32_t physical, unsigned size, bool store, uint32_t value) {
  const int found = finder_.find(physical, size, store, value);
  const unsigned index = found < 0 ? finder_.next_index() : static_cast<unsigned>(found);
  catch_up_clock(block_cycles_ + index);
  uint32_t read_value = 0;
  if (!store && chip_.bus().read_if_steady(physical, size, read_value)) return read_value;
  if (found >= 0) disturb(block_cycles_ + index);
  else disturb();
  const Access result = store ? chip_.bus().write(physical, size, value) : chip_.bus().read(physical, size, read_value);
  if (result == Access::BusError && !pending_exception_)
    pending_exception_ = PendingException{
        Exc::DataBus, block_address_ + 4 * (found < 0 ? 0 : index),
        std::string(" (") + (store ? "write to " : "read of ") + hex(physical) + ")"};
  if (chip_.take_software_reset()) pending_reset_ = true;
  next_event_ = chip_.clock().next_event();
  interrupt_check_ = true;
  return read_value;
}

// What an SFR access or a bus error leaves for the next hook: the software
// reset, or the bus-error exception (taken a few instructions late when
// the access sat in the middle of a block; EPC still names the access).
void Emulator::service_pending() {
  if (pending_reset_) {
    reset_cpu();
    redirect(cp0::kResetVector);
    return;
  }
  const PendingException e = *pending_exception_;
  pending_exception_.reset();
  redirect(exception(e.code, e.pc, e.detail));
}

bool Emulator::try_interrupt(uint32_t restart_pc) {
  if ((cp0_.status() & (cp0::kStatusIE | cp0::kStatusEXL | cp0::kStatusERL)) != cp0::kStatusIE) {
    interrupt_check_ = false;
    return false;
  }
  if (!chip_.interrupt_pending()) {
    interrupt_check_ = false;
    return false;
  }
  const auto request = chip_.interrupt_request();
  if (!request || !cp0_.accepts_interrupt(request->priority)) {
    interrupt_check_ = false;
    return false;
  }
  // Never on the first instruction of a block that sits in the delay slot
  // of the block before: the check is owed to the next block.
  if (previous_block_end_ != 0 && mips::has_delay_slot(fetch(previous_block_end_ - 4))) return false;
  const uint32_t vector = cp0_.enter_interrupt(restart_pc, request->vector, request->priority, chip_.multi_vector());
  chip_.interrupt_entered(*request);
  push_status();
  ++interrupts_;
  redirect(vector);
  return true;
}

// Leaves the current block for `pc` (from inside a hook).
void Emulator::redirect(uint32_t pc, bool from_delay_slot) {
  disturb();
  if (from_delay_slot) forget_pending_branch();
  pc_ = pc;
  previous_block_end_ = 0;
  uc_reg_write(uc_, UC_MIPS_REG_PC, &pc);
}

// Unicorn keeps the state of a branch whose delay slot is running in
// flags the API cannot reach: leaving the slot for a vector would run the
// vector's first instruction as that delay slot and then take the branch.
// The CPU's registers are therefore moved into a context saved at reset
// (no branch pending), which then becomes the CPU's state.
void Emulator::forget_pending_branch() {
  static constexpr int kKept[] = {UC_MIPS_REG_HI, UC_MIPS_REG_LO, UC_MIPS_REG_PC, UC_MIPS_REG_CP0_STATUS};
  for (int r = UC_MIPS_REG_1; r <= UC_MIPS_REG_31; ++r) {
    uint32_t v = 0;
    uc_reg_read(uc_, r, &v);
    uc_context_reg_write(clean_context_, r, &v);
  }
  for (int r : kKept) {
    uint32_t v = 0;
    uc_reg_read(uc_, r, &v);
    uc_context_reg_write(clean_context_, r, &v);
  }
  uc_context_restore(uc_, clean_context_);
}

// Enters the general exception vector and records the fault.
uint32_t Emulator::exception(Exc code, uint32_t pc, const std::string& detail, std::optional<uint32_t> bad_address) {
  ++exceptions_;
  chip_.record().fault(std::max(cycles_ - 1, chip_.clock().now()), "cpu",
                       std::string(cp0::exception_name(code)) + " at " + hex(pc) + detail);
  const bool slot = in_delay_slot(pc);
  const uint32_t vector = cp0_.enter_exception(code, pc, slot, bad_address);
  push_status();
  interrupt_check_ = true;
  return vector;
}

// ---------------------------------------------------------------------------
// Helpers

void Emulator::set_reg(unsigned r, uint32_t v) {
  if (r != 0) uc_reg_write(uc_, UC_MIPS_REG_0 + static_cast<int>(r), &v);
}

void Emulator::push_status() {
  uint32_t v = cp0_.status();
  uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &v);
}

// True when `pc` sits in the delay slot of the instruction before it in the
// current block (a block never starts in a delay slot).
bool Emulator::in_delay_slot(uint32_t pc) const {
  return pc != block_address_ && pc - block_address_ < block_length_ * 4 && mips::has_delay_slot(fetch(pc - 4));
}

// Unicorn calls the code hook even for the delay slot of a branch-likely
// that is not taken; that instruction does not run.
bool Emulator::annulled(uint32_t pc) const {
  if (!in_delay_slot(pc)) return false;
  const uint32_t branch = fetch(pc - 4);
  return mips::is_branch_likely(branch) && !mips::likely_taken(branch, reg(mips::rs(branch)), reg(mips::rt(branch)));
}

std::optional<uint32_t> Emulator::symbol(const std::string& name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second;
}

std::vector<uint8_t> Emulator::read_memory(uint32_t address, size_t n) const {
  const uint8_t* p = memories_.at(to_physical(address), n);
  if (p == nullptr) throw std::out_of_range("no memory at " + hex(address) + " (" + std::to_string(n) + " bytes)");
  return std::vector<uint8_t>(p, p + n);
}

void Emulator::write_memory(uint32_t address, const std::vector<uint8_t>& bytes) {
  const uint32_t physical = to_physical(address);
  if (physical >= kRam.size || bytes.size() > kRam.size - physical)
    throw std::out_of_range("no RAM at " + hex(address) + " (" + std::to_string(bytes.size()) + " bytes)");
  std::memcpy(memories_.ram().data() + physical, bytes.data(), bytes.size());
}

std::optional<uint32_t> Emulator::stack_low_water() const {
  const auto end = symbol("_bss_end");
  if (!end) return std::nullopt;
  for (uint32_t a = (to_physical(*end) + 3) & ~3u; a + 4 <= kRam.size; a += 4) {
    const uint8_t* p = &memories_.ram()[a];
    constexpr uint8_t kPattern = Memories::kRamPattern;
    if (p[0] != kPattern || p[1] != kPattern || p[2] != kPattern || p[3] != kPattern)
      return 0x80000000u | a;
  }
  return std::nullopt;
}

}  // namespace sim
