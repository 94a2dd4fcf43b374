#include "emu/repeating_loop.h"

#include <vector>

#include "emu/mips_instruction.h"

namespace sim::mips {

std::optional<RepeatingLoop> repeating_loop(uint32_t address, const uint32_t* words, unsigned n) {
  if (n < 2) return std::nullopt;
  // A plain conditional branch back to the start, then its delay slot.
  const unsigned branch_at = n - 2;
  const uint32_t branch = words[branch_at];
  const RegisterUse branch_use = register_use(branch);
  const unsigned op = opcode(branch);
  const bool jump = op == kSpecial || op == 2 || op == 3 || op == 29;  // jr, jalr, j, jal, jalx
  if (!branch_use.transfer || jump || branch_use.writes != 0 || is_branch_likely(branch) ||
      address + 4 * branch_at + 4 + 4 * static_cast<uint32_t>(simm16(branch)) != address)
    return std::nullopt;

  std::vector<RegisterUse> uses(n);
  uint64_t written_anywhere = 0;
  for (unsigned i = 0; i < n; ++i) {
    uses[i] = i == branch_at ? branch_use : register_use(words[i]);
    if (i != branch_at && (!uses[i].known || uses[i].store || uses[i].transfer)) return std::nullopt;
    written_anywhere |= uses[i].writes;
  }
  // In program order (the branch reads its registers before its delay
  // slot runs): a register the block writes must not be read before it
  // is written in the same iteration, or the iteration would depend on
  // the one before.
  uint64_t written = 0;
  RepeatingLoop loop{0};
  for (unsigned i = 0; i < n; ++i) {
    if (uses[i].reads & written_anywhere & ~written) return std::nullopt;
    written |= uses[i].writes;
    if (uses[i].load) loop.last_load = i;
  }
  return loop;
}

}  // namespace sim::mips
