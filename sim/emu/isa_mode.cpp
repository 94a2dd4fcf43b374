#include "emu/isa_mode.h"

#include <cstring>

namespace sim {

void IsaMode::scan(const Memories& memories) {
  const std::vector<uint8_t>& bytes = memories.flash();
  for (size_t i = 0; i < flash_marks_.size(); ++i) {
    uint32_t w = 0;
    if (4 * i + 4 <= bytes.size()) std::memcpy(&w, &bytes[4 * i], 4);  // little-endian, as the chip
    flash_marks_[i] = mark_for(w);
  }
  jumped(false);
}

uint8_t IsaMode::mark_outside_flash(uint32_t virtual_address) const { return mark_for(cpu_.fetch(virtual_address)); }

bool IsaMode::switch_to(bool mips16) {
  mips16_ = mips16;
  slot_due_.reset();
  next_slot_jump_.reset();
  slot_jump_.reset();
  return true;
}

void IsaMode::runs_mips16(uint32_t address, bool fell_through, const mips::BlockCode& code) {
  using mips16::Jump;
  // A block cut between a jump and its delay slot: this one is the slot.
  slot_jump_ = fell_through ? next_slot_jump_ : std::nullopt;
  if (slot_jump_ && slot_due_) due_ = slot_due_;
  slot_due_.reset();
  next_slot_jump_.reset();

  const mips16::JumpUse& end = code.ending;
  std::optional<Due> due;
  if (end.kind == Jump::Jalx) due = Due{true, 0};
  if (end.kind == Jump::Jr || end.kind == Jump::Jalr || end.kind == Jump::Jrc || end.kind == Jump::Jalrc)
    due = Due{false, end.reg};
  if (code.ends_in_slot) {
    next_slot_jump_ = address + code.offsets.back();
    slot_due_ = due;
  } else if (due) {
    due_ = due;
  }
}

std::optional<uint32_t> IsaMode::slot_jump(uint32_t block_address) const {
  if (mips16_) return slot_jump_;
  if (mips::has_delay_slot(cpu_.fetch(block_address - 4))) return block_address - 4;
  return std::nullopt;
}

}  // namespace sim
