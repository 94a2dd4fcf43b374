/*
 * Reads the CPU's registers from Unicorn in one batch call, through a constant id table and
 * destination pointers that the constructor sets once.
 */
#include "emu/cpu_view.h"

namespace sim {

namespace {
// Register r sits at index r - 1, since r0 is left out; this order must match Registers.
constexpr auto kRegisterIds = [] {
  std::array<int, std::tuple_size_v<CpuView::Registers>> r{};
  for (int i = 0; i < 31; ++i) r[i] = UC_MIPS_REG_1 + i;
  r[31] = UC_MIPS_REG_HI;
  r[32] = UC_MIPS_REG_LO;
  return r;
}();
}  // namespace

CpuView::CpuView(uc_engine* const& uc, const Memories& memories, const Cycles& now, const Cycles& next_event,
                 const Cycles& stop_at, const Block& block)
    : uc_(uc), memories_(memories), now_(now), next_event_(next_event), stop_at_(stop_at), block_(block) {
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i] = &read_[i];
}

const CpuView::Registers& CpuView::registers() const {
  uc_reg_read_batch(uc_, const_cast<int*>(kRegisterIds.data()), const_cast<void**>(slots_.data()),
                    static_cast<int>(kRegisterIds.size()));
  return read_;
}

}  // namespace sim
