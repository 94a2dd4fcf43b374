// Hand assembly for the emulator's decoding tests: the few MIPS32
// instructions they are written in, with registers by their ABI names as
// in the firmware's listings.
#pragma once

#include <cstdint>

namespace mips_encode {

enum : uint32_t { zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10, s1 = 17, ra = 31 };

inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
inline uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) {
  return rs << 21 | rt << 16 | rd << 11 | funct;
}
inline uint32_t lw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x23, base, rt, off); }
inline uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2B, base, rt, off); }
inline uint32_t andi(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0C, rs, rt, imm); }
inline uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, imm); }
inline uint32_t addi(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x08, rs, rt, imm); }
inline uint32_t ori(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0D, rs, rt, imm); }
inline uint32_t lui(uint32_t rt, int32_t imm) { return i_type(0x0F, 0, rt, imm); }
inline uint32_t move(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0x21); }  // addu rd, rs, $0
inline uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0x2B); }
inline uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0x10); }
inline uint32_t mthi(uint32_t rs) { return r_type(rs, 0, 0, 0x11); }
inline uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x40000000u | rt << 16 | rd << 11; }
inline constexpr uint32_t nop = 0;

}  // namespace mips_encode
