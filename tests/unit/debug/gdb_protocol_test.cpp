// The debugger's packets answered against a small target in memory: the
// registers and memory as GDB reads and writes them, the target description
// in pieces, breakpoints, the requests to run, the stop replies, monitor
// output, and malformed packets answered with an error and nothing changed.
#include "debug/gdb_protocol.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "debug/rsp_packet.h"
#include "debug/target_description.h"

namespace sim::debug {
namespace {

// 16 KiB of RAM at 0xA0000000; anything else refused.
class FakeTarget : public DebugTarget {
 public:
  FakeTarget() {
    // All four bytes of register n equal n, so a misplaced register shows at once: pc, number
    // 0x25, reads 25252525. Such a value looks the same in either byte order, so the byte order is
    // tested with other values.
    for (int n = 0; n < reg::kRegisters; ++n) regs[n] = 0x01010101u * static_cast<uint32_t>(n);
    ram.assign(0x4000, '\0');
  }
  // No value here becomes "xxxxxxxx" in the reply to g, but the error E16 in the reply to p.
  std::optional<uint32_t> read_register(int n) override {
    if (reg::unavailable(n)) return std::nullopt;
    return regs[n];
  }
  bool write_register(int n, uint32_t v) override {
    if (n == 0) return v == 0;  // r0 stays 0
    regs[n] = v;
    return true;
  }
  std::optional<std::string> read_memory(uint32_t a, uint32_t l, std::string& why) override {
    if (a < kRam || a + l > kRam + ram.size()) {
      why = "not RAM";
      return std::nullopt;
    }
    return ram.substr(a - kRam, l);
  }
  bool write_memory(uint32_t a, std::string_view b, std::string& why) override {
    if (a < kRam || a + b.size() > kRam + ram.size()) {
      why = "not RAM";
      return false;
    }
    // The replaced and the new bytes are equally long, so ram keeps its size and later offsets
    // stay right.
    ram.replace(a - kRam, b.size(), b);
    return true;
  }
  bool insert_break(BreakKind k, uint32_t a, uint32_t l) override {
    // The one refusal a test can provoke: a read watchpoint below RAM, as Z3 at 80000000 asks for.
    if (k == BreakKind::WatchRead && a < kRam) return false;
    breaks.insert({k, a, l});
    return true;
  }
  // True only if kind, address and length all match an entry, so removing the same breakpoint
  // twice fails the second time.
  bool remove_break(BreakKind k, uint32_t a, uint32_t l) override { return breaks.erase({k, a, l}) == 1; }
  std::string monitor(const std::string& c, bool& ok) override {
    ok = c == "time";
    return ok ? "simulated 1.000 s" : "unknown command '" + c + "'";
  }

  static constexpr uint32_t kRam = 0xA0000000;
  std::map<int, uint32_t> regs;
  std::string ram;
  std::set<std::tuple<BreakKind, uint32_t, uint32_t>> breaks;
};

struct Protocol : ::testing::Test {
  FakeTarget target;
  // Declared after target, so that the target is already built when gdb is given it.
  GdbProtocol gdb{target};
  std::string answer(std::string_view p) {
    const auto out = gdb.handle(p);
    EXPECT_EQ(out.replies.size(), 1u) << p;
    return out.replies.empty() ? "<none>" : out.replies[0];
  }
};

TEST_F(Protocol, RegistersAsGdbLaysThemOut) {
  const std::string all = answer("g");
  ASSERT_EQ(all.size(), size_t(reg::kRegisters) * 8);
  // Eight hex digits per register, so register n starts at character n * 8.
  EXPECT_EQ(all.substr(reg::kPc * 8, 8), "25252525");
  EXPECT_EQ(all.substr(reg::kFpr0 * 8, 8), "xxxxxxxx");  // no FPU
  EXPECT_EQ(answer("p25"), "25252525");
  EXPECT_EQ(answer("P25=10320080"), "OK");  // little-endian bytes
  EXPECT_EQ(target.regs[reg::kPc], 0x80003210u);
  EXPECT_EQ(answer("P0=01000000"), "E16");  // the target refuses
  EXPECT_EQ(answer("P26=00000000"), "E16");  // f0: not there
  EXPECT_EQ(answer("p4b"), "E16");           // past the last register
  EXPECT_EQ(answer("P25=1032"), "E01");      // not four bytes

  // G writes every register given, skipping the unavailable ones.
  std::string g = answer("g");
  // Register 2 in target byte order: ef be ad de is 0xDEADBEEF. The FPU registers go back as the x
  // digits that g gave.
  g.replace(2 * 8, 8, "efbeadde");
  g.replace(0, 8, "00000000");
  EXPECT_EQ(answer("G" + g), "OK");
  EXPECT_EQ(target.regs[2], 0xDEADBEEFu);
  EXPECT_EQ(answer("G" + g.substr(8)), "E01");  // one register short
}

TEST_F(Protocol, MemoryReadAndWritten) {
  EXPECT_EQ(answer("Ma0000004,3:414243"), "OK");
  EXPECT_EQ(answer("ma0000004,3"), "414243");
  // X carries binary with '}' escapes: '#' is sent as '}' 0x03.
  EXPECT_EQ(answer(std::string("Xa0000010,2:}\x03z")), "OK");
  EXPECT_EQ(target.ram.substr(0x10, 2), "#z");
  EXPECT_EQ(answer("Xa0000000,0:"), "OK");  // GDB's probe
  struct Bad {
    const char* packet;
    const char* reply;
  } bad[] = {
      {"mbf800000,4", "E0e"},          // refused by the target
      {"mfffffffe,4", "E0e"},          // past the end of the address space
      {"ma0000000", "E01"},            // no length
      {"mzz,4", "E01"},                // not hex
      {"m1ffffffff,4", "E01"},         // beyond 32 bits
      {"Ma0000000,2:41", "E01"},       // shorter than said
      {"Ma0000000,1:4", "E01"},        // odd hex
      {"Mbf800000,1:41", "E0e"},
  };
  for (const Bad& b : bad) EXPECT_EQ(answer(b.packet), b.reply) << b.packet;
  // The good writes above began at offset 4 or later, so a rejected M that still wrote to a0000000
  // would show here.
  EXPECT_EQ(target.ram.substr(0, 4), std::string(4, '\0'));
  // A read longer than a packet holds is cut to what fits.
  EXPECT_EQ(answer("ma0000000,100000").size(), GdbProtocol::kPacketSize);
}

TEST_F(Protocol, TargetDescriptionInPieces) {
  std::string xml;
  for (uint32_t offset = 0;;) {
    char p[80];
    std::snprintf(p, sizeof p, "qXfer:features:read:target.xml:%x,%x", offset, 200u);
    const std::string r = answer(p);
    ASSERT_FALSE(r.empty());
    ASSERT_TRUE(r[0] == 'm' || r[0] == 'l') << r;
    const std::string piece = unescape_binary(r.substr(1));
    xml += piece;
    // Offsets count bytes of the document, so the piece is measured after its escapes are undone.
    // 'm' means more follows and 'l' marks the last piece.
    offset += static_cast<uint32_t>(piece.size());
    if (r[0] == 'l') break;
  }
  EXPECT_EQ(xml, target_xml());
  EXPECT_EQ(answer("qXfer:features:read:other.xml:0,100"), "E00");
  const std::string supported = answer("qSupported:multiprocess+;swbreak+;hwbreak+");
  // The size is in hex: 4000 is 16384 bytes.
  EXPECT_NE(supported.find("PacketSize=4000;"), std::string::npos) << supported;
  EXPECT_NE(supported.find("qXfer:features:read+"), std::string::npos);
  EXPECT_NE(supported.find("ReverseContinue+"), std::string::npos);
}

TEST_F(Protocol, BreakpointsAndWatchpoints) {
  EXPECT_EQ(answer("Z0,9d000100,4"), "OK");
  EXPECT_EQ(answer("Z1,9d000102,2"), "OK");
  EXPECT_EQ(answer("Z2,a0000010,4"), "OK");
  EXPECT_EQ(answer("Z3,80000000,4"), "E16");  // the target cannot
  // The refused Z3 left no entry behind.
  EXPECT_EQ(target.breaks.size(), 3u);
  EXPECT_TRUE(target.breaks.count({BreakKind::Hardware, 0x9d000102, 2}));
  EXPECT_EQ(answer("z0,9d000100,4"), "OK");
  EXPECT_EQ(answer("z0,9d000100,4"), "E16");  // not there any more
  // An unknown kind gets the empty reply, while a known kind with its length missing, as in the
  // next packet but one line down, is an error.
  EXPECT_EQ(answer("Z5,9d000100,4"), "");     // no such kind: not supported
  EXPECT_EQ(answer("Z0,9d000100"), "E01");
}

TEST_F(Protocol, RequestsToRun) {
  // What handle should make of each packet: the kind of run and the address to resume at, empty
  // when the packet names none. In "vCont;s:1;c" the step for thread 1 wins over the default
  // action c.
  struct Case {
    const char* packet;
    GdbProtocol::Run run;
    std::optional<uint32_t> at;
  } cases[] = {
      {"c", GdbProtocol::Run::Continue, {}},
      {"s", GdbProtocol::Run::Step, {}},
      {"c9d001000", GdbProtocol::Run::Continue, 0x9d001000},
      {"C05", GdbProtocol::Run::Continue, {}},  // the signal is dropped
      {"S0b;9d000010", GdbProtocol::Run::Step, 0x9d000010},
      {"vCont;s:1;c", GdbProtocol::Run::Step, {}},
      {"vCont;c", GdbProtocol::Run::Continue, {}},
      {"vCont;C05:1", GdbProtocol::Run::Continue, {}},
      {"bs", GdbProtocol::Run::ReverseStep, {}},
      {"bc", GdbProtocol::Run::ReverseContinue, {}},
  };
  for (const Case& c : cases) {
    const auto out = gdb.handle(c.packet);
    EXPECT_EQ(out.run, c.run) << c.packet;
    EXPECT_EQ(out.resume_at, c.at) << c.packet;
    EXPECT_TRUE(out.replies.empty()) << c.packet << ": the reply comes when the target stops";
  }
  EXPECT_EQ(answer("vCont?"), "vCont;c;C;s;S");
  // Stop is not among the actions that "vCont?" lists, so asking for it is an error.
  EXPECT_EQ(answer("vCont;t"), "E01");
  EXPECT_EQ(answer("cxyz"), "E01");
  EXPECT_TRUE(gdb.handle("k").kill);
  const auto detach = gdb.handle("D");
  EXPECT_TRUE(detach.detach);
  EXPECT_EQ(detach.replies, std::vector<std::string>{"OK"});
}

TEST_F(Protocol, StopRepliesSayWhyAndWhere) {
  target.regs[reg::kPc] = 0x9D000124;
  target.regs[29] = 0xA0007FF0;
  // Register numbers in hex with little-endian values: 25 is pc, 0x9D000124 as 2401009d, and 1d is
  // register 29, 0xA0007FF0 as f07f00a0.
  const std::string where = "25:2401009d;1d:f07f00a0;thread:1;";
  using K = StopReason::Kind;
  // A watch reply takes its name from the access letter, w, r or a, and carries the data address.
  // An exit gives only its code, without registers or thread.
  struct Case {
    StopReason why;
    std::string reply;
  } cases[] = {
      {{K::Step}, "T05" + where},
      {{K::Breakpoint}, "T05swbreak:;" + where},
      {{K::HwBreakpoint}, "T05hwbreak:;" + where},
      {{K::Watch, 5, 0xA0000010, 'w'}, "T05watch:a0000010;" + where},
      {{K::Watch, 5, 0xA0000010, 'r'}, "T05rwatch:a0000010;" + where},
      {{K::Watch, 5, 0xA0000010, 'a'}, "T05awatch:a0000010;" + where},
      {{K::Interrupted}, "T02" + where},
      {{K::Signal, signal::kBus}, "T0a" + where},
      {{K::Signal, signal::kIll}, "T04" + where},
      {{K::HistoryBegin}, "T05replaylog:begin;" + where},
      {{K::Exited, 5, 0, 'w', 1}, "W01"},
  };
  // Has to come before the loop: stop_reply remembers its answer, and from then on "?" repeats the
  // latest one.
  EXPECT_EQ(answer("?"), "S05");  // halted before the first instruction
  for (const Case& c : cases) {
    EXPECT_EQ(gdb.stop_reply(c.why), c.reply);
    EXPECT_EQ(answer("?"), c.reply);
  }
}

TEST_F(Protocol, MonitorOutputAndOtherQueries) {
  const auto ok = gdb.handle("qRcmd," + to_hex(std::string_view("time")));
  // Output goes first as 'O' and hex, with a newline added to the target's text, and the closing
  // OK follows as a second reply.
  EXPECT_EQ(ok.replies, (std::vector<std::string>{"O" + to_hex(std::string_view("simulated 1.000 s\n")), "OK"}));
  const auto bad = gdb.handle("qRcmd," + to_hex(std::string_view("fly")));
  // A failed command also sends its text first; only the closing reply turns into E01. Undecodable
  // hex, below, gets the error alone.
  ASSERT_EQ(bad.replies.size(), 2u);
  EXPECT_EQ(bad.replies[1], "E01");
  EXPECT_EQ(answer("qRcmd,7"), "E01");  // odd hex
  EXPECT_EQ(answer("qAttached"), "1");
  EXPECT_EQ(answer("qC"), "QC1");
  EXPECT_EQ(answer("qfThreadInfo"), "m1");
  EXPECT_EQ(answer("qsThreadInfo"), "l");
  EXPECT_EQ(answer("Hg0"), "OK");
  EXPECT_EQ(answer("qTStatus"), "");  // not supported: empty
  EXPECT_EQ(answer("vMustReplyEmpty"), "");
  EXPECT_EQ(answer("!"), "");
  EXPECT_EQ(answer(""), "");
  const auto no_ack = gdb.handle("QStartNoAckMode");
  // Handling the packet only raises a flag beside the OK; it is for the caller to act on.
  EXPECT_TRUE(no_ack.start_no_ack);
  EXPECT_EQ(no_ack.replies, std::vector<std::string>{"OK"});
}

}  // namespace
}  // namespace sim::debug
