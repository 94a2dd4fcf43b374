/*
 * Serves a debugger's requests for registers, memory, breakpoints and monitor commands by passing
 * them to the emulator, the chip's bus, the run control and a table of commands. Register and
 * memory writes share one course: ask may_change(), make the write, then call changed(), which
 * restarts the history. A request that cannot be met comes back as an empty optional or false, and
 * the memory methods also put the reason in `why`.
 */
#include "debug/board_target.h"

#include <sstream>

#include "core/format.h"
#include "debug/target_description.h"

namespace sim::debug {
namespace {

using memory::to_physical;

// CP0 registers (register, select) as the Cp0 model reads them.
constexpr unsigned kBadVAddr = 8, kCount = 9, kCompare = 11, kCause = 13, kEpc = 14;

// The CPU reaches memory through kseg0 and kseg1 only.
bool cpu_address(uint32_t address, uint32_t length) {
  // The length is compared with the room left, since address + length could overflow 32 bits. At
  // 0xBFFFFFFC the room is 4 bytes, so a length of 4 passes and 5 does not.
  return address >= memory::kKseg0 && address < 0xC0000000u && length <= 0xC0000000u - address;
}

}  // namespace

// The four objects are held by reference and not owned, so they must outlive the target.
BoardTarget::BoardTarget(Board& board, Emulator& emulator, History& history, RunControl& run)
    : board_(board), emu_(emulator), history_(history), run_(run) {}

void BoardTarget::add_command(const std::string& name, const std::string& help, Command command) {
  commands_[name] = Entry{help, std::move(command)};
}

bool BoardTarget::may_change(std::string& why) const {
  // `why` is written only on a refusal; otherwise it keeps what the caller had in it.
  if (!history_.in_the_past()) return true;
  why = "the board is replaying its past (at " + time_text(emu_.cpu_cycles()) + "; it has been at " +
        time_text(history_.furthest()) + "): what comes next is in the outputs already, so nothing may "
        "change it; continue to the present first";
  return false;
}

std::optional<uint32_t> BoardTarget::read_register(int n) {
  // The emulator is given n itself, not n - kGpr0, so its register numbers have to agree with
  // these.
  if (n >= reg::kGpr0 && n < reg::kGpr0 + 32) return emu_.cpu_register(static_cast<unsigned>(n));
  const Cp0& cp0 = emu_.cp0_for_debugger();
  switch (n) {
    case reg::kStatus: return cp0.status();
    case reg::kLo: return emu_.lo();
    case reg::kHi: return emu_.hi();
    case reg::kBadVAddr: return cp0.read(kBadVAddr, 0);
    case reg::kCause: return cp0.cause();
    case reg::kPc: return emu_.debug_pc();
    case reg::kEpc: return cp0.read(kEpc, 0);
    case reg::kCount: return cp0.read(kCount, 0);
    case reg::kCompare: return cp0.read(kCompare, 0);
    default: return std::nullopt;
  }
}

bool BoardTarget::write_register(int n, uint32_t value) {
  std::string why;
  // The reason is dropped here, as this method can report only success or failure.
  if (!may_change(why)) return false;
  Cp0& cp0 = emu_.cp0_for_debugger();
  bool done = true;
  if (n >= reg::kGpr0 && n < reg::kGpr0 + 32) {
    emu_.set_cpu_register(static_cast<unsigned>(n), value);
  } else {
    switch (n) {
      case reg::kStatus:
        cp0.set_status(value);
        // The value went into the Cp0 model, so the emulator is told separately, once the new
        // Status is in place.
        emu_.status_changed();
        break;
      case reg::kLo: emu_.set_lo(value); break;
      case reg::kHi: emu_.set_hi(value); break;
      case reg::kPc: emu_.set_pc(value); break;
      // For these four registers the Cp0 model decides whether the write is accepted, and its
      // answer becomes the result.
      case reg::kCause: done = cp0.write(kCause, 0, value); break;
      case reg::kEpc: done = cp0.write(kEpc, 0, value); break;
      case reg::kCount: done = cp0.write(kCount, 0, value); break;
      case reg::kCompare: done = cp0.write(kCompare, 0, value); break;
      default: return false;  // BadVAddr is read-only
    }
  }
  // A refused write must not cost the history its past, so the restart depends on `done`.
  if (done) changed();
  return done;
}

std::optional<std::string> BoardTarget::read_memory(uint32_t address, uint32_t length, std::string& why) {
  if (!cpu_address(address, length)) {
    why = "the CPU reaches memory only through kseg0 and kseg1 (0x80000000..0xBFFFFFFF)";
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(length);
  // The physical address chooses the path and goes to the bus, while the emulator is given the CPU
  // address.
  const uint32_t physical = to_physical(address);
  for (uint32_t i = 0; i < length;) {
    const uint32_t p = physical + i;
    if (memory::in_sfr_sector(p) || (p >= 0x1F800000u && p < 0x1F900000u)) {
      // Word by word, as the registers are.
      uint32_t word = 0;
      // The peek is always of a whole aligned word, even when only one of its bytes is wanted.
      const Peek peek = board_.chip().bus().peek(p & ~3u, 4, word);
      if (peek == Peek::HasEffect) {
        why = "reading the register at " + hex(p & ~3u) + " changes it (it takes from a buffer or resets the chip)";
        // A read is all or nothing: bytes already collected are dropped with the refusal.
        return std::nullopt;
      }
      if (peek == Peek::Nothing) {
        why = "nothing answers at " + hex(p);
        return std::nullopt;
      }
      // The lowest address holds the lowest byte. Reading 4 bytes from an address ending in 2
      // takes bytes 2 and 3 of the first word (shifts 16 and 24), then bytes 0 and 1 of the next.
      // This loop advances i itself, so the outer one has no step.
      for (uint32_t b = p & 3u; b < 4 && i < length; ++b, ++i) bytes += static_cast<char>(word >> (8 * b));
      continue;
    }
    try {
      // One byte at a time, so that a range may run from one kind of memory into another and the
      // message can name the exact address that failed.
      const auto one = emu_.read_memory(address + i, 1);
      bytes += static_cast<char>(one[0]);
      ++i;
    } catch (const std::out_of_range&) {
      why = "no memory at " + hex(address + i);
      return std::nullopt;
    }
  }
  return bytes;
}

bool BoardTarget::write_memory(uint32_t address, std::string_view bytes, std::string& why) {
  if (!may_change(why)) return false;
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  if (!cpu_address(address, length)) {
    why = "the CPU reaches memory only through kseg0 and kseg1";
    return false;
  }
  const uint32_t physical = to_physical(address);
  // The whole range must fit in RAM, which is taken to start at physical address 0. As in
  // cpu_address(), subtracting avoids an overflow, and the first test keeps the subtraction from
  // going below zero.
  if (physical < memory::kRam.size && length <= memory::kRam.size - physical) {
    emu_.write_memory(address, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    changed();
    return true;
  }
  if (memory::in_sfr_sector(physical)) {
    // Byte by byte, as stores of the firmware would.
    for (uint32_t i = 0; i < length; ++i)
      if (board_.chip().bus().write(physical + i, 1, static_cast<uint8_t>(bytes[i])) == Access::BusError) {
        why = "nothing answers at " + hex(physical + i);
        return false;
      }
    changed();
    return true;
  }
  why = "only RAM and SFRs are written; flash holds the image (breakpoints need no writes)";
  return false;
}

bool BoardTarget::insert_break(BreakKind kind, uint32_t address, uint32_t length) {
  return run_.insert(kind, address, length);
}

bool BoardTarget::remove_break(BreakKind kind, uint32_t address, uint32_t length) {
  return run_.remove(kind, address, length);
}

std::string BoardTarget::monitor(const std::string& line, bool& ok) {
  std::istringstream in(line);
  std::string name, args;
  in >> name;
  // "reset  now fast" gives the name "reset" and the arguments "now fast". With nothing after the
  // name, getline fails and args stays empty.
  std::getline(in >> std::ws, args);
  // Caught before the table is searched, so a command added under the name "help" would be listed
  // but not run.
  if (name.empty() || name == "help") {
    std::string text = "monitor commands:\n";
    for (const auto& [n, e] : commands_) text += "  " + n + (e.help.empty() ? "" : "  " + e.help) + "\n";
    return text;
  }
  const auto it = commands_.find(name);
  if (it == commands_.end()) {
    // `ok` is only ever set to false here, so the caller must set it to true beforehand.
    ok = false;
    return "unknown monitor command \"" + name + "\" (monitor help lists them)";
  }
  return it->second.run(args, ok);
}

}  // namespace sim::debug
