/*
 * Turns one GDB remote-protocol payload into calls on the debug target and into reply payloads or
 * requests for the caller. The first letter selects the action, and the q, Q and v families are
 * sorted further by name. Nothing here runs the board: a resume comes back without a reply, and
 * the caller later has the stop reply built, which is also remembered for the next '?'. An empty
 * reply tells GDB that a request is not supported, while an E reply reports one that failed.
 */
#include "debug/gdb_protocol.h"

#include <algorithm>
#include <cstdio>

#include "debug/rsp_packet.h"
#include "debug/target_description.h"

namespace sim::debug {
namespace {

// Error replies: GDB shows the number; the errno values it knows best.
constexpr const char* kBadPacket = "E01";
// The digits after E are hex, so 0e is 14 and the 16 below is 22.
constexpr const char* kBadAddress = "E0e";  // EFAULT
constexpr const char* kBadValue = "E16";    // EINVAL

// The mask keeps the value to two digits, which with the terminator fill the buffer exactly.
std::string hex2(unsigned v) {
  char s[3];
  std::snprintf(s, sizeof s, "%02x", v & 0xFF);
  return s;
}

// "addr,length" as two hex numbers, each within 32 bits.
bool address_and_length(std::string_view text, uint32_t& address, uint32_t& length) {
  // On failure both outputs keep their old values. Numbers are compared with the 32-bit limit
  // before the casts, so an oversized one is refused instead of being cut down to a different
  // address.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto a = parse_hex_number(text.substr(0, comma));
  const auto l = parse_hex_number(text.substr(comma + 1));
  if (!a || !l || *a > 0xFFFFFFFFu || *l > 0xFFFFFFFFu) return false;
  address = static_cast<uint32_t>(*a);
  length = static_cast<uint32_t>(*l);
  return true;
}

// The escapes of binary data in a reply ('#', '$', '}' and '*').
std::string escape_binary(std::string_view bytes) {
  // An escaped byte becomes '}' followed by the byte with bit 0x20 flipped: '#' (0x23) goes out as
  // '}' and 0x03. '*' is included because it marks run-length encoding in replies.
  std::string out;
  for (char c : bytes) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      out += '}';
      out += static_cast<char>(c ^ 0x20);
    } else {
      out += c;
    }
  }
  return out;
}

// A register value as the target's bytes: little-endian hex.
uint32_t from_le_hex(std::string_view hex, bool& ok) {
  // The last byte is the most significant, so the loop runs backwards: "78563412" gives
  // 0x12345678. A failure also returns 0, so callers must look at ok to tell it from a real zero.
  const auto bytes = from_hex(hex);
  ok = bytes && bytes->size() == 4;
  if (!ok) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>((*bytes)[i]);
  return v;
}

}  // namespace

GdbProtocol::Outcome GdbProtocol::handle(std::string_view p) {
  Outcome out;
  // This returns a copy of the outcome, so any flag must be set before it is called.
  auto reply = [&out](std::string r) {
    out.replies.push_back(std::move(r));
    return out;
  };
  if (p.empty()) return reply("");
  const std::string_view args = p.substr(1);
  switch (p[0]) {
    case '?':
      return reply(last_stop_);
    case 'g':
      return reply(read_registers());
    case 'G':
      return reply(write_registers(args));
    case 'p':
      return reply(read_register(args));
    case 'P':
      return reply(write_register(args));
    case 'm':
      return reply(read_memory(args));
    case 'M':
      return reply(write_memory(args, false));
    case 'X':
      return reply(write_memory(args, true));
    case 'Z':
      return reply(breakpoint(args, true));
    case 'z':
      return reply(breakpoint(args, false));
    case 'H':
    case 'T':
      return reply("OK");  // one thread: any thread is it
    case 'c':
    case 's':
    case 'C':
    case 'S': {
      // C/S name a signal to resume with: a bare-metal core has no one to
      // give it to, so it is dropped.
      std::string_view where = args;
      // "C05;1000" leaves "1000" as the address; "C05" alone leaves none, and the target resumes
      // from its current PC.
      if (p[0] == 'C' || p[0] == 'S') {
        const size_t semi = where.find(';');
        where = semi == std::string_view::npos ? std::string_view{} : where.substr(semi + 1);
      }
      if (!where.empty()) {
        const auto a = parse_hex_number(where);
        // The run request is still None here, so a malformed address leaves the target halted and
        // only the error is sent.
        if (!a || *a > 0xFFFFFFFFu) return reply(kBadPacket);
        out.resume_at = static_cast<uint32_t>(*a);
      }
      // No reply is added: GDB takes the next one as the stop report, which must wait until the
      // target has stopped.
      out.run = (p[0] == 'c' || p[0] == 'C') ? Run::Continue : Run::Step;
      return out;
    }
    case 'b':
      if (p == "bs") out.run = Run::ReverseStep;
      else if (p == "bc") out.run = Run::ReverseContinue;
      else return reply("");
      return out;
    case 'k':
      // Unlike vKill, this packet gets no reply.
      out.kill = true;
      return out;
    case 'D':
      out.detach = true;
      return reply("OK");
    case 'q':
    case 'Q':
      return query(p);
    case 'v':
      return v_packet(p);
    default:
      return reply("");  // not supported
  }
}

std::string GdbProtocol::stop_reply(const StopReason& why) {
  using K = StopReason::Kind;
  // An exit carries only the low byte of the code and no registers: code 1 gives "W01".
  if (why.kind == K::Exited) {
    char exited[8];
    std::snprintf(exited, sizeof exited, "W%02x", why.code & 0xFF);
    last_stop_ = exited;
    return last_stop_;
  }
  int sig = signal::kTrap;
  if (why.kind == K::Interrupted) sig = signal::kInt;
  if (why.kind == K::Signal) sig = why.signal;
  std::string r = "T";
  r += hex2(static_cast<unsigned>(sig));
  char watch[32];
  switch (why.kind) {
    case K::Breakpoint: r += "swbreak:;"; break;
    case K::HwBreakpoint: r += "hwbreak:;"; break;
    case K::Watch:
      // A write gives "watch:", a read "rwatch:" and an access "awatch:". The address is a plain
      // hex number, most significant digit first, unlike the register values below, which are in
      // target byte order.
      std::snprintf(watch, sizeof watch, "%swatch:%x;", why.watch == 'r' ? "r" : why.watch == 'a' ? "a" : "",
                    why.address);
      r += watch;
      break;
    case K::HistoryBegin: r += "replaylog:begin;"; break;
    default: break;
  }
  // The PC and the stack pointer, so that GDB needs no more packets to show where.
  for (int n : {reg::kPc, reg::kGpr0 + 29}) {
    const auto v = target_.read_register(n);
    // A register that cannot be read is left out; the stop reply is still valid without it.
    if (!v) continue;
    r += hex2(static_cast<unsigned>(n));
    r += ':';
    r += hex_le32(*v);
    r += ';';
  }
  r += "thread:1;";
  last_stop_ = r;
  return r;
}

std::string GdbProtocol::read_registers() {
  std::string r;
  for (int n = 0; n < reg::kRegisters; ++n) {
    const auto v = target_.read_register(n);
    // GDB identifies registers here by position alone, so one without a value must still fill its
    // eight characters or the later ones would shift.
    r += v ? hex_le32(*v) : "xxxxxxxx";
  }
  return r;
}

std::string GdbProtocol::write_registers(std::string_view hex) {
  // The exact size guarantees that each eight-character slice below is whole.
  if (hex.size() != size_t(reg::kRegisters) * 8) return kBadPacket;
  for (int n = 0; n < reg::kRegisters; ++n) {
    const std::string_view one = hex.substr(size_t(n) * 8, 8);
    // Registers sent as x's, or that the target lacks, are skipped, so GDB can send back a full
    // set it read earlier.
    if (one.find('x') != std::string_view::npos || reg::unavailable(n)) continue;
    bool ok = false;
    const uint32_t v = from_le_hex(one, ok);
    if (!ok) return kBadPacket;
    // Writes happen one by one in register order, so those before a refused register have already
    // taken effect.
    if (!target_.write_register(n, v)) return kBadValue;
  }
  return "OK";
}

std::string GdbProtocol::read_register(std::string_view args) {
  const auto n = parse_hex_number(args);
  // The range is tested on the parsed number, before the cast to int could change it.
  if (!n || *n >= reg::kRegisters) return kBadValue;
  const auto v = target_.read_register(static_cast<int>(*n));
  return v ? hex_le32(*v) : "xxxxxxxx";
}

std::string GdbProtocol::write_register(std::string_view args) {
  const size_t eq = args.find('=');
  if (eq == std::string_view::npos) return kBadPacket;
  const auto n = parse_hex_number(args.substr(0, eq));
  bool ok = false;
  const uint32_t v = from_le_hex(args.substr(eq + 1), ok);
  if (!n || *n >= reg::kRegisters || !ok) return kBadPacket;
  if (reg::unavailable(static_cast<int>(*n))) return kBadValue;
  return target_.write_register(static_cast<int>(*n), v) ? "OK" : kBadValue;
}

std::string GdbProtocol::read_memory(std::string_view args) {
  uint32_t address = 0, length = 0;
  if (!address_and_length(args, address, length)) return kBadPacket;
  // Two hex digits a byte must fit in one reply.
  if (length > kPacketSize / 2) length = kPacketSize / 2;
  // The sum is made in 64 bits so that it cannot wrap. Four bytes at 0xFFFFFFFC reach exactly
  // 0x100000000 and pass; five are refused.
  if (uint64_t(address) + length > 0x100000000ull) return kBadAddress;
  std::string why;
  const auto bytes = target_.read_memory(address, length, why);
  if (!bytes) return kBadAddress;
  return to_hex(*bytes);
}

std::string GdbProtocol::write_memory(std::string_view args, bool binary) {
  // The first colon is the separator; binary data after it may contain more colons.
  const size_t colon = args.find(':');
  uint32_t address = 0, length = 0;
  if (colon == std::string_view::npos || !address_and_length(args.substr(0, colon), address, length))
    return kBadPacket;
  const std::string_view data = args.substr(colon + 1);
  std::string bytes;
  if (binary) {
    bytes = unescape_binary(data);
  } else {
    const auto decoded = from_hex(data);
    if (!decoded) return kBadPacket;
    bytes = *decoded;
  }
  // The length counts decoded bytes, so the comparison has to follow the decoding: an escaped pair
  // in X data counts as one.
  if (bytes.size() != length) return kBadPacket;
  if (length == 0) return "OK";  // GDB's probe of X support
  if (uint64_t(address) + length > 0x100000000ull) return kBadAddress;
  std::string why;
  return target_.write_memory(address, bytes, why) ? "OK" : kBadAddress;
}

// Z/z TYPE,ADDR,KIND
std::string GdbProtocol::breakpoint(std::string_view args, bool insert) {
  const size_t comma = args.find(',');
  // The type must be a single digit. A missing comma or empty arguments also fail the first test,
  // so args[0] is read only when it exists.
  if (comma != 1 || args[0] < '0' || args[0] > '4') return "";  // a kind not supported: empty, as GDB expects
  uint32_t address = 0, length = 0;
  std::string_view rest = args.substr(2);
  const size_t semi = rest.find(';');  // conditions and commands after ';' are not supported
  if (semi != std::string_view::npos) rest = rest.substr(0, semi);
  if (!address_and_length(rest, address, length)) return kBadPacket;
  // The digits match the enum's values: '2' becomes WatchWrite.
  const auto kind = static_cast<BreakKind>(args[0] - '0');
  const bool done = insert ? target_.insert_break(kind, address, length) : target_.remove_break(kind, address, length);
  return done ? "OK" : kBadValue;
}

// qXfer:features:read:ANNEX:OFFSET,LENGTH
std::string GdbProtocol::features(std::string_view args) {
  const size_t colon = args.find(':');
  if (colon == std::string_view::npos || args.substr(0, colon) != "target.xml") return "E00";
  uint32_t offset = 0, length = 0;
  if (!address_and_length(args.substr(colon + 1), offset, length)) return kBadPacket;
  const std::string& xml = target_xml();
  if (offset >= xml.size()) return "l";
  // Escaping may double a byte: half the packet is always enough room.
  const size_t n = std::min<size_t>({length, xml.size() - offset, kPacketSize / 2});
  // 'm' says more follows, 'l' that this is the last piece. Offsets count unescaped bytes: a
  // 10000-byte text read with a large enough length comes as 8192 bytes with 'm', then 1808 from
  // offset 8192 with 'l'.
  std::string r(1, offset + n < xml.size() ? 'm' : 'l');
  r += escape_binary(std::string_view(xml).substr(offset, n));
  return r;
}

GdbProtocol::Outcome GdbProtocol::query(std::string_view p) {
  Outcome out;
  auto reply = [&out](std::string r) {
    out.replies.push_back(std::move(r));
    return out;
  };
  auto starts = [p](std::string_view prefix) { return p.substr(0, prefix.size()) == prefix; };
  if (starts("qSupported")) {
    char r[200];
    std::snprintf(r, sizeof r,
                  "PacketSize=%zx;qXfer:features:read+;swbreak+;hwbreak+;ReverseStep+;ReverseContinue+;"
                  "vContSupported+;QStartNoAckMode+",
                  kPacketSize);
    // The packet size is told in hex: 16384 appears as 4000.
    return reply(r);
  }
  if (starts("qXfer:features:read:")) return reply(features(p.substr(20)));
  // "1" says the server attached to an existing process, so GDB by default detaches rather than
  // kills when it quits.
  if (p == "qAttached" || starts("qAttached:")) return reply("1");
  if (p == "qC") return reply("QC1");
  // The thread list is "m1" here, then "l" for the follow-up request, which ends it.
  if (p == "qfThreadInfo") return reply("m1");
  if (p == "qsThreadInfo") return reply("l");
  if (starts("qSymbol")) return reply("OK");
  if (starts("qRcmd,")) return monitor(p.substr(6));
  if (p == "QStartNoAckMode") {
    // The caller sends the OK first and only then stops acknowledging.
    out.start_no_ack = true;
    return reply("OK");
  }
  return reply("");
}

GdbProtocol::Outcome GdbProtocol::v_packet(std::string_view p) {
  Outcome out;
  if (p == "vCont?") {
    out.replies.push_back("vCont;c;C;s;S");
    return out;
  }
  if (p.substr(0, 6) == "vCont;") {
    // Only the first action counts: there is one thread, and every action names it or all.
    const std::string_view action = p.substr(6, p.find_first_of(":;", 6) - 6);
    // "vCont;s:1;c" yields the action "s". C and S are matched by first letter because a signal
    // number follows them, and that number is dropped as in the plain C and S packets.
    if (action == "c" || (!action.empty() && action[0] == 'C')) out.run = Run::Continue;
    else if (action == "s" || (!action.empty() && action[0] == 'S')) out.run = Run::Step;
    else out.replies.push_back(kBadPacket);
    return out;
  }
  if (p.substr(0, 5) == "vKill") {
    out.kill = true;
    out.replies.push_back("OK");
    return out;
  }
  // The empty reply makes GDB fall back to older packets where it has them.
  out.replies.push_back("");
  return out;
}

GdbProtocol::Outcome GdbProtocol::monitor(std::string_view hex) {
  Outcome out;
  const auto command = from_hex(hex);
  if (!command) {
    out.replies.push_back(kBadPacket);
    return out;
  }
  // Success is assumed; the target clears this for a command that failed, and its text is still
  // shown.
  bool ok = true;
  std::string text = target_.monitor(*command, ok);
  if (!text.empty() && text.back() != '\n') text += '\n';
  // Console output: O and the text in hex, in pieces that fit a packet.
  const size_t piece = (kPacketSize - 1) / 2;
  // Each byte takes two digits after the 'O', so a piece is at most 8191 bytes: 10000 bytes of
  // text go out as 8191 and 1809. Empty text sends no console packet.
  for (size_t i = 0; i < text.size(); i += piece) {
    std::string o = "O";
    o += to_hex(std::string_view(text).substr(i, piece));
    out.replies.push_back(std::move(o));
  }
  // The closing reply must come last, since GDB takes it as the end of the command's output.
  out.replies.push_back(ok ? "OK" : kBadPacket);
  return out;
}

}  // namespace sim::debug
