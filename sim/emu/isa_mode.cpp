#include "emu/isa_mode.h"

namespace sim {

namespace {
std::vector<uint64_t> marks_of(const std::vector<uint8_t>& bytes) {
  std::vector<uint64_t> marks((bytes.size() / 4 + 63) / 64, 0);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const uint32_t w = uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16 |
                       uint32_t{bytes[i + 3]} << 24;
    if (mips::may_change_mode(w)) marks[i / 256] |= uint64_t{1} << (i / 4 % 64);
  }
  return marks;
}
}  // namespace

void IsaMode::scan(const Memories& memories) {
  flash_marks_ = marks_of(memories.flash());
  jumped(false);
}

bool IsaMode::take_due() {
  const bool mips16 = due_->toggle ? !mips16_ : (cpu_.reg(due_->reg) & 1) != 0;
  due_.reset();
  if (mips16 == mips16_) return false;
  mips16_ = mips16;
  slot_due_.reset();
  next_slot_jump_.reset();
  slot_jump_.reset();
  return true;
}

void IsaMode::note_mips32_jump(uint32_t w) {
  if (mips::is_jalx(w)) due_ = Due{true, 0};
  else due_ = Due{false, mips::rs(w)};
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

std::optional<uint32_t> IsaMode::slot_jump(uint32_t block_address, bool fell_through) const {
  if (mips16_) return slot_jump_;
  if (fell_through && mips::has_delay_slot(cpu_.fetch(block_address - 4))) return block_address - 4;
  return std::nullopt;
}

}  // namespace sim
