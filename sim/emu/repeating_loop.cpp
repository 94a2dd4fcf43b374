#include "repeating_loop.h"

#include <vector>

#include "mips_instruction.h"

namespace sim::mips {

namespace {

// Registers as bits: 1..31, HI (32) and LO (33); $0 is never tracked.
using Regs = uint64_t;
constexpr unsigned kHi = 32, kLo = 33;
constexpr Regs bit(unsigned r) { return r == 0 ? 0 : Regs{1} << r; }

struct Effect {
  bool allowed = false;
  bool load = false;
  Regs reads = 0, writes = 0;
};

Effect allow(Regs reads, Regs writes, bool load = false) { return {true, load, reads, writes}; }

// What an instruction other than the final branch reads and writes, for
// the instructions that cannot store, jump, trap or touch CP0.
Effect effect_of(uint32_t w) {
  const unsigned s = rs(w), t = rt(w), d = rd(w);
  switch (opcode(w)) {
    case kSpecial:
      switch (funct(w)) {
        case 0x00: case 0x02: case 0x03: return allow(bit(t), bit(d));          // sll srl/rotr sra
        case 0x04: case 0x06: case 0x07: return allow(bit(s) | bit(t), bit(d));  // sllv srlv/rotrv srav
        case 0x0A: case 0x0B: return allow(bit(s) | bit(t) | bit(d), bit(d));    // movz movn
        case 0x10: return allow(bit(kHi), bit(d));                               // mfhi
        case 0x12: return allow(bit(kLo), bit(d));                               // mflo
        case 0x11: return allow(bit(s), bit(kHi));                               // mthi
        case 0x13: return allow(bit(s), bit(kLo));                               // mtlo
        case 0x18: case 0x19: case 0x1A: case 0x1B:                              // mult multu div divu
          return allow(bit(s) | bit(t), bit(kHi) | bit(kLo));
        case 0x21: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:       // addu subu and or xor nor
        case 0x2A: case 0x2B:                                                    // slt sltu
          return allow(bit(s) | bit(t), bit(d));
        default: return {};  // add/sub (overflow), jumps, traps, break, syscall, sync
      }
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:  // addiu slti sltiu andi ori xori
      return allow(bit(s), bit(t));
    case 0x0F: return allow(0, bit(t));  // lui
    case 0x1C:                           // mul, clz, clo
      if (funct(w) == 0x02) return allow(bit(s) | bit(t), bit(d));
      if (funct(w) == 0x20 || funct(w) == 0x21) return allow(bit(s), bit(d));
      return {};
    case 0x1F:  // ext, ins, seb/seh/wsbh
      if (funct(w) == 0x00) return allow(bit(s), bit(t));
      if (funct(w) == 0x04) return allow(bit(s) | bit(t), bit(t));
      if (funct(w) == 0x20) return allow(bit(t), bit(d));
      return {};
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25:  // lb lh lw lbu lhu
      return allow(bit(s), bit(t), true);
    default: return {};
  }
}

// The registers a plain conditional branch reads, if `w` is one (beq, bne,
// blez, bgtz, bltz, bgez).
std::optional<Regs> branch_reads(uint32_t w) {
  switch (opcode(w)) {
    case 4: case 5: return bit(rs(w)) | bit(rt(w));
    case 6: case 7: return rt(w) == 0 ? std::optional<Regs>(bit(rs(w))) : std::nullopt;
    case kRegimm: return rt(w) <= 1 ? std::optional<Regs>(bit(rs(w))) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<RepeatingLoop> repeating_loop(uint32_t address, const uint32_t* words, unsigned n) {
  if (n < 2) return std::nullopt;
  const unsigned branch_at = n - 2;
  const uint32_t branch = words[branch_at];
  const auto branch_regs = branch_reads(branch);
  if (!branch_regs || address + 4 * branch_at + 4 + 4 * static_cast<uint32_t>(simm16(branch)) != address)
    return std::nullopt;

  std::vector<Effect> effects(n);
  Regs written_anywhere = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (i == branch_at) {
      effects[i] = allow(*branch_regs, 0);
      continue;
    }
    effects[i] = effect_of(words[i]);
    if (!effects[i].allowed) return std::nullopt;
    written_anywhere |= effects[i].writes;
  }
  // In program order (the branch reads its registers before its delay
  // slot runs): a register the block writes must not be read before it
  // is written in the same iteration, or the iteration would depend on
  // the one before.
  Regs written = 0;
  RepeatingLoop loop{0};
  for (unsigned i = 0; i < n; ++i) {
    if (effects[i].reads & written_anywhere & ~written) return std::nullopt;
    written |= effects[i].writes;
    if (effects[i].load) loop.last_load = i;
  }
  return loop;
}

}  // namespace sim::mips
