// The emulator's side of debugging: breakpoints and the every-instruction
// hook (Unicorn code hooks), watches on RAM (RAM mapped with callbacks that
// look at the watched ranges, only while there are any), halting before an
// instruction, the registers, and snapshots of the emulator's whole state.
//
// A halt uses the same way out of Unicorn as run_until()'s own stop: the
// CPU is sent to kStopAddress and the instruction it stopped before runs
// on the next call. A halt inside a block resumes with a block start where
// the run had none; no interrupt is taken there, so the run goes on as if
// it had not stopped.
#include <cstring>

#include "core/format.h"
#include "emu/emulator.h"
#include "emu/mips_instruction.h"

namespace sim {

using memory::kRam;
using memory::to_physical;

size_t Emulator::snapshot_bytes(const Snapshot& s) const { return sizeof s + s.ram.size() + uc_context_size(uc_); }

// ---------------------------------------------------------------------------
// Hooks

void Emulator::debug_code_hook(uc_engine*, uint64_t address, uint32_t, void* self) {
  static_cast<Emulator*>(self)->debug_check(static_cast<uint32_t>(address));
}

uint64_t Emulator::watched_ram_read_hook(uc_engine* uc, uint64_t offset, unsigned size, void* self) {
  const uint64_t v = ram_read_hook(uc, offset, size, self);
  static_cast<Emulator*>(self)->watched(static_cast<uint32_t>(offset), size, false);
  return v;
}

void Emulator::watched_ram_write_hook(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* self) {
  ram_write_hook(uc, offset, size, value, self);
  static_cast<Emulator*>(self)->watched(static_cast<uint32_t>(offset), size, true);
}

void Emulator::watched(uint32_t offset, unsigned size, bool store) {
  for (const Watch& w : watches_) {
    if (offset + size <= w.begin || offset >= w.end || !(store ? w.writes : w.reads)) continue;
    const uint32_t address = w.address + (offset > w.begin ? offset - w.begin : 0);
    if (listener_ != nullptr && listener_->watched_access(address, store) && !halt_due_) {
      Halt h;
      h.why = Halt::Why::Watch;
      h.data_address = address;
      h.store = store;
      halt_due_ = h;
      start_work_ |= kOtherWork;  // the next block start, if no code hook comes first
    }
    return;
  }
}

// Before an instruction, from any code hook. Two hooks may cover the same
// instruction (a breakpoint on an mfc0, say): the second sees what the
// first decided.
bool Emulator::debug_check(uint32_t address) {
  if (listener_ == nullptr) return false;
  const Cycles at = block_.start + instruction_index(address);
  if (address == checked_address_ && at == checked_at_) return checked_halts_;
  checked_address_ = address;
  checked_at_ = at;
  checked_halts_ = false;
  // Work the CPU does first (the exception vector runs next), and an
  // instruction that runs with its jump: no stop there.
  if (pending_reset_ || pending_exception_) return false;
  if (address - block_.address >= block_.bytes() || in_delay_slot(address)) return false;
  const bool breakpoint = breakpoints_.count(address) != 0;
  const bool asked = listener_->before_instruction(address | isa_bit(), at, breakpoint);
  if (!asked && !halt_due_) return false;
  if (pending_write_) {  // the value an mfc0 just read, before anyone looks
    set_reg(pending_write_->reg, pending_write_->value);
    pending_write_.reset();
  }
  halt_at(address, at, true);
  checked_halts_ = true;
  return true;
}

bool Emulator::halt_before_block(uint32_t address) {
  halt_at(address, cycles_, false);
  return true;
}

void Emulator::halt_at(uint32_t address, Cycles at, bool mid_block) {
  halt_ = halt_due_.value_or(Halt{});
  halt_due_.reset();
  halt_->pc = address | isa_bit();
  halt_->at = at;
  if (mid_block) {
    // The rest of the block is counted when it runs as a block of its own;
    // the jump its end makes is noted again then.
    cycles_ = at;
    previous_block_end_ = 0;
    resumed_mid_block_ = true;
    isa_.jumped(isa_.mips16());
  }
  stop_resume_ = address;
  start_work_ |= kOtherWork;  // the stop's own block start is passed over
  uint32_t stop = kStopAddress;
  uc_reg_write(uc_, UC_MIPS_REG_PC, &stop);
}

// ---------------------------------------------------------------------------
// Breakpoints, watches, the every-instruction hook

void Emulator::flush_code_cache() {
  // Hooks are compiled into the translated code: it is translated again.
  for (const memory::Region& r : {memory::kProgramFlash, memory::kBootFlash})
    for (uint32_t view : {0x80000000u, 0xA0000000u})
      uc_ctl_remove_cache(uc_, view | r.physical, (view | r.physical) + r.size);
}

void Emulator::add_breakpoint(uint32_t address) {
  for (uint32_t view : {address, address ^ 0x20000000u}) {
    if (breakpoints_.count(view) != 0) continue;
    uc_hook h = 0;
    if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(debug_code_hook), this, view, view) != UC_ERR_OK)
      throw std::runtime_error("Unicorn: breakpoint hook");
    breakpoints_[view] = h;
    uc_ctl_remove_cache(uc_, view & ~3u, (view & ~3u) + 4);
  }
  update_skipping();
}

void Emulator::remove_breakpoint(uint32_t address) {
  for (uint32_t view : {address, address ^ 0x20000000u}) {
    const auto it = breakpoints_.find(view);
    if (it == breakpoints_.end()) continue;
    uc_hook_del(uc_, it->second);
    breakpoints_.erase(it);
    uc_ctl_remove_cache(uc_, view & ~3u, (view & ~3u) + 4);
  }
  update_skipping();
}

bool Emulator::add_watch(uint32_t address, uint32_t length, bool reads, bool writes) {
  const uint32_t begin = to_physical(address);
  if (length == 0 || begin >= kRam.size || length > kRam.size - begin) return false;
  watches_.push_back({address, begin, begin + length, reads, writes});
  map_ram(true);
  update_skipping();
  return true;
}

void Emulator::remove_watch(uint32_t address, uint32_t length, bool reads, bool writes) {
  const uint32_t begin = to_physical(address);
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->begin == begin && it->end == begin + length && it->reads == reads && it->writes == writes) {
      watches_.erase(it);
      break;
    }
  }
  map_ram(!watches_.empty());
  update_skipping();
}

// RAM with the watching callbacks, or the plain ones (emulator.cpp).
void Emulator::map_ram(bool watched) {
  if (watched == ram_watched_) return;
  std::vector<uint8_t>& ram = memories_.ram();
  uc_mem_unmap(uc_, kRam.physical, ram.size());
  const uc_err e =
      watched ? uc_mmio_map(uc_, kRam.physical, ram.size(), watched_ram_read_hook, this, watched_ram_write_hook, this)
              : uc_mmio_map(uc_, kRam.physical, ram.size(), ram_read_hook, this, ram_write_hook, this);
  if (e != UC_ERR_OK) throw std::runtime_error(std::string("Unicorn: map RAM: ") + uc_strerror(e));
  ram_watched_ = watched;
}

void Emulator::set_every_instruction(bool on) {
  if (on == every_instruction()) return;
  if (on) {
    if (uc_hook_add(uc_, &every_instruction_hook_, UC_HOOK_CODE, reinterpret_cast<void*>(debug_code_hook), this, 1,
                    0) != UC_ERR_OK)
      throw std::runtime_error("Unicorn: code hook");
  } else {
    uc_hook_del(uc_, every_instruction_hook_);
    every_instruction_hook_ = 0;
  }
  flush_code_cache();
  update_skipping();
}

// A loop with a breakpoint or a watched access in it must run, and so
// must every loop while every instruction is looked at.
void Emulator::update_skipping() {
  skipper_.set_enabled(fast_paths_ && breakpoints_.empty() && watches_.empty() && !every_instruction());
}

bool Emulator::observed(uint32_t begin, uint32_t end) const {
  if (every_instruction()) return true;
  const uint32_t b = to_physical(begin), e = b + (end - begin);
  for (const auto& [address, hook] : breakpoints_)
    if (to_physical(address) >= b && to_physical(address) < e) return true;
  for (const Watch& w : watches_)
    if (w.begin < e && b < w.end) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Registers

uint32_t Emulator::hi() const {
  uint32_t v = 0;
  uc_reg_read(uc_, UC_MIPS_REG_HI, &v);
  return v;
}
uint32_t Emulator::lo() const {
  uint32_t v = 0;
  uc_reg_read(uc_, UC_MIPS_REG_LO, &v);
  return v;
}
void Emulator::set_hi(uint32_t value) { uc_reg_write(uc_, UC_MIPS_REG_HI, &value); }
void Emulator::set_lo(uint32_t value) { uc_reg_write(uc_, UC_MIPS_REG_LO, &value); }

void Emulator::set_pc(uint32_t pc) {
  // Like an exception's return: no branch pending, in the mode bit 0 names.
  restore_clean_state((pc & 1) != 0);
  pc_ = pc & ~1u;
  previous_block_end_ = 0;
  stop_resume_.reset();
  disturb();
}

void Emulator::reset_chip() {
  catch_up_clock(cycles_);  // the reset comes at the CPU's time
  chip_.software_reset();
  reset_cpu();
  restore_clean_state(false);
  stop_resume_.reset();
  next_event_ = chip_.clock().next_event();
}

// ---------------------------------------------------------------------------
// Snapshots

Emulator::Snapshot Emulator::save() const {
  Snapshot s;
  s.ram = memories_.ram();
  uc_context* context = nullptr;
  if (uc_context_alloc(uc_, &context) != UC_ERR_OK) throw std::runtime_error("Unicorn: context");
  s.cpu.reset(context, [](uc_context* c) { uc_context_free(c); });
  uc_context_save(uc_, context);
  s.cp0 = cp0_.save();
  s.isa = isa_.save();
  s.cycles = cycles_;
  s.start_cycles = start_cycles_;
  s.idle_cycles = idle_cycles_;
  s.block = block_;
  s.previous_block_end = previous_block_end_;
  s.pc = pc_;
  s.current_view = current_view_;
  s.pending_write = pending_write_;
  s.pending_exception = pending_exception_;
  s.pending_reset = pending_reset_;
  s.waiting = waiting_;
  s.resumed_mid_block = resumed_mid_block_;
  s.interrupts = interrupts_;
  s.exceptions = exceptions_;
  s.last_exception = last_exception_;
  s.last_exception_pc = last_exception_pc_;
  s.same_exceptions = same_exceptions_;
  s.halt_reason = halt_reason_;
  return s;
}

void Emulator::restore(const Snapshot& s) {
  std::memcpy(memories_.ram().data(), s.ram.data(), s.ram.size());
  uc_context_restore(uc_, s.cpu.get());
  cp0_.restore(s.cp0);
  isa_.restore(s.isa);
  cycles_ = s.cycles;
  start_cycles_ = s.start_cycles;
  idle_cycles_ = s.idle_cycles;
  block_ = s.block;
  previous_block_end_ = s.previous_block_end;
  pc_ = s.pc;
  current_view_ = s.current_view;
  pending_write_ = s.pending_write;
  pending_exception_ = s.pending_exception;
  pending_reset_ = s.pending_reset;
  waiting_ = s.waiting;
  resumed_mid_block_ = s.resumed_mid_block;
  interrupts_ = s.interrupts;
  exceptions_ = s.exceptions;
  last_exception_ = s.last_exception;
  last_exception_pc_ = s.last_exception_pc;
  same_exceptions_ = s.same_exceptions;
  halt_reason_ = s.halt_reason;
  halt_.reset();
  halt_due_.reset();
  fault_resume_.reset();
  stop_resume_.reset();
  next_event_ = chip_.clock().next_event();
  interrupt_check_ = true;
  start_work_ = kOtherWork;
  push_status();
  skipper_.set_enabled(skipper_.enabled());  // the watch starts again
  disturb();
}

}  // namespace sim
