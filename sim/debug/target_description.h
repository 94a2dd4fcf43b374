// What GDB is told of the CPU: the target description (target.xml) of the
// M4K as GDB's MIPS support takes it, and the register numbers it implies
// for the g/G/p/P packets.
//
// GDB's MIPS support rejects a description without the floating-point
// feature, and then falls back to a layout of its own without our extra
// registers; the M4K has no FPU, so the feature is there with every
// register read as unavailable.
#pragma once

#include <string>

namespace sim::debug {

namespace reg {
inline constexpr int kGpr0 = 0;  // r0..r31
inline constexpr int kStatus = 32;
inline constexpr int kLo = 33;
inline constexpr int kHi = 34;
inline constexpr int kBadVAddr = 35;
inline constexpr int kCause = 36;
inline constexpr int kPc = 37;
inline constexpr int kFpr0 = 38;  // f0..f31: none on this core
inline constexpr int kFcsr = 70;
inline constexpr int kFir = 71;
inline constexpr int kEpc = 72;    // the extra CP0 feature
inline constexpr int kCount = 73;
inline constexpr int kCompare = 74;
inline constexpr int kRegisters = 75;  // how many there are
constexpr bool unavailable(int n) { return n >= kFpr0 && n <= kFir; }
}  // namespace reg

// The whole target.xml.
const std::string& target_xml();

}  // namespace sim::debug
