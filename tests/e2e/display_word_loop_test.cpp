// The display driver's word loop (spi1_repeat_word16, platform/target) as
// it stands in each built image that draws, read back with the cross
// objdump and walked over every path with SPI1STAT's two bits left open:
// each store into SPI1BUF must come after a SPIBUSY read that found the
// frame before it done and, after that read, a SPITBE read that found
// room, and the loop must return only once its last frame is done. The
// wire cannot show a missing poll (with one frame at a time there is
// always room), so this is where that rule is checked; the loop's pace is
// checked on the frames of a run (display_wire_test.cpp).
#include <gtest/gtest.h>

#include <compare>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sfr.h"

namespace {

constexpr uint32_t kStat = sfr::address::SPI1STAT;
constexpr uint32_t kBuf = sfr::address::SPI1BUF;

struct Insn {
  uint32_t address;
  std::string op;
  std::vector<std::string> args;  // operands as objdump prints them; a branch's target in hex
};

// Lines as objdump prints them: "9d001040:\tlw\ta2,16(v0)" or
// "9d001048:\tbnezl\ta2,9d001058 <...>"; other lines are skipped.
std::vector<Insn> parse(std::istream& in) {
  std::vector<Insn> code;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(":\t");
    if (colon == std::string::npos || line[0] == ' ') continue;
    std::istringstream fields(line.substr(colon + 2));
    Insn insn{static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16)), "", {}};
    std::string operands;
    fields >> insn.op >> operands;
    std::istringstream parts(operands);
    for (std::string a; std::getline(parts, a, ',');) insn.args.push_back(a);
    code.push_back(insn);
  }
  return code;
}

// The function's instructions in an image, zero words (nops) included.
std::vector<Insn> disassemble(const std::string& image, const std::string& symbol) {
  const std::string command = std::string(TRUNDOR_CROSS_OBJDUMP) + " -d -z --no-show-raw-insn --disassemble=" + symbol +
                              " '" + image + "' 2>&1";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  std::istringstream in(text);
  return parse(in);
}

// What the walk knows of a register.
struct Value {
  enum Kind { Unknown, Constant, Status, RoomBit, BusyBit } kind = Unknown;
  uint32_t constant = 0;
  bool fresh = false;  // read since the last store or the last SPIBUSY read found done
  auto operator<=>(const Value&) const = default;
};

struct State {
  size_t pc = 0;  // index into the code
  std::map<std::string, Value> regs;
  bool frame_done = true;  // no frame outstanding, or a fresh SPIBUSY read found it done
  bool room = false;       // and a SPITBE read after that found room
  auto key() const { return std::make_tuple(pc, regs, frame_done, room); }
};

class LoopWalk {
 public:
  explicit LoopWalk(std::vector<Insn> code) : code_(std::move(code)) {
    for (size_t i = 0; i < code_.size(); i++) index_[code_[i].address] = i;
  }

  // Walks every path from the entry; the broken rules, each once.
  std::set<std::string> check_polls() {
    problems_.clear();
    std::vector<State> todo{State{}};
    std::set<decltype(State{}.key())> seen;
    while (!todo.empty()) {
      State s = todo.back();
      todo.pop_back();
      if (s.pc >= code_.size() || !seen.insert(s.key()).second) continue;
      for (State& next : step(s)) todo.push_back(std::move(next));
    }
    if (stores_ == 0) problems_.insert("no path stores into SPI1BUF");
    if (returns_ == 0) problems_.insert("no path returns");
    return problems_;
  }

 private:
  std::optional<uint32_t> address_of(const State& s, const std::string& operand) const {
    // "16(v0)"
    const auto open = operand.find('(');
    const auto it = s.regs.find(operand.substr(open + 1, operand.size() - open - 2));
    if (it == s.regs.end() || it->second.kind != Value::Constant) return std::nullopt;
    return it->second.constant + static_cast<uint32_t>(std::stol(operand.substr(0, open), nullptr, 0));
  }
  Value reg(const State& s, const std::string& name) const {
    if (name == "zero") return Value{Value::Constant, 0};
    const auto it = s.regs.find(name);
    return it == s.regs.end() ? Value{} : it->second;
  }
  void problem(const Insn& insn, const std::string& what) {
    char at[16];
    std::snprintf(at, sizeof at, "%08x", insn.address);
    problems_.insert(std::string("at ") + at + " (" + insn.op + "): " + what);
  }

  // One instruction that is not a branch, or a delay slot.
  void execute(State& s, const Insn& insn) {
    const auto& a = insn.args;
    if (insn.op == "nop") return;
    if (insn.op == "lw") {
      const bool status = address_of(s, a[1]) == kStat;
      s.regs[a[0]] = status ? Value{Value::Status, 0, true} : Value{};
    } else if (insn.op == "sw") {
      const auto address = address_of(s, a[1]);
      if (!address) return;  // the stack, say
      if (*address != kBuf) return problem(insn, "a store into a register other than SPI1BUF");
      stores_++;
      if (!s.frame_done) problem(insn, "store before a SPIBUSY read found the frame before it done");
      else if (!s.room) problem(insn, "store without a SPITBE read that found room after the SPIBUSY read");
      s.frame_done = false;
      s.room = false;
      for (auto& [name, v] : s.regs) v.fresh = false;
    } else if (insn.op == "andi") {
      Value v = reg(s, a[1]);
      const uint32_t mask = static_cast<uint32_t>(std::stoul(a[2], nullptr, 0));
      if (v.kind == Value::Status && (mask == 0x8 || mask == 0x800)) v.kind = mask == 0x8 ? Value::RoomBit : Value::BusyBit;
      else if (v.kind == Value::Constant) v.constant &= mask;
      else v = Value{};
      s.regs[a[0]] = v;
    } else if (insn.op == "lui") {
      s.regs[a[0]] = Value{Value::Constant, static_cast<uint32_t>(std::stoul(a[1], nullptr, 0)) << 16};
    } else if (insn.op == "addiu" || insn.op == "li" || insn.op == "move") {
      Value v = insn.op == "li" ? Value{Value::Constant, 0} : reg(s, a[1]);
      const long add = insn.op == "addiu" ? std::stol(a[2], nullptr, 0) : insn.op == "li" ? std::stol(a[1], nullptr, 0) : 0;
      if (v.kind == Value::Constant) v.constant += static_cast<uint32_t>(add);
      else if (insn.op == "addiu") v = Value{};  // a count: its value is left open
      s.regs[a[0]] = v;
    } else {
      problem(insn, "an instruction this check does not model");
    }
  }

  // The states after the instruction at s.pc (a branch with its slot).
  std::vector<State> step(State s) {
    const Insn& insn = code_[s.pc];
    const std::string& op = insn.op;
    const bool likely = op == "beqzl" || op == "bnezl";
    const bool conditional = op == "beqz" || op == "bnez" || likely;
    if (!conditional && op != "b" && op != "jr") {
      execute(s, insn);
      s.pc++;
      return {s};
    }
    std::vector<State> out;
    auto go = [&](State t, bool taken) {
      const size_t slot = t.pc + 1;
      if (slot >= code_.size()) return problem(insn, "a branch at the end of the code");
      if (taken || !likely) execute(t, code_[slot]);
      if (op == "jr") {
        returns_++;
        if (!t.frame_done) problem(insn, "returns before the last frame is done");
        return;
      }
      if (!taken) {
        t.pc = slot + 1;
      } else {
        const auto target = index_.find(static_cast<uint32_t>(std::stoul(insn.args.back(), nullptr, 16)));
        if (target == index_.end()) return problem(insn, "a branch out of the function");
        t.pc = target->second;
      }
      out.push_back(std::move(t));
    };
    if (!conditional) {
      go(s, true);
      return out;
    }
    const Value v = reg(s, insn.args[0]);
    const bool taken_if_zero = op == "beqz" || op == "beqzl";
    for (const bool zero : {true, false}) {
      State t = s;
      if (v.kind == Value::BusyBit) {
        if (zero && v.fresh) {  // the frame is done
          t.frame_done = true;
          t.room = false;
          for (auto& [name, r] : t.regs) r.fresh = false;
        }
      } else if (v.kind == Value::RoomBit) {
        if (!zero && v.fresh && t.frame_done) t.room = true;
      }
      go(t, zero == taken_if_zero);
    }
    return out;
  }

  std::vector<Insn> code_;
  std::map<uint32_t, size_t> index_;
  std::set<std::string> problems_;
  size_t stores_ = 0, returns_ = 0;
};

class WordLoop : public ::testing::TestWithParam<const char*> {};

TEST_P(WordLoop, EveryStoreFollowsBothPollsInOrder) {
  const std::string image = std::string(TRUNDOR_TARGET_DIR) + "/" + GetParam();
  // spi1_repeat_word16(unsigned int, unsigned int)
  const std::vector<Insn> code = disassemble(image, "_Z18spi1_repeat_word16jj");
  ASSERT_GT(code.size(), 20u) << "no word loop found in " << image;

  LoopWalk walk(code);
  const auto problems = walk.check_polls();
  for (const auto& p : problems) ADD_FAILURE() << p;
}

// Loops that break the rule, each in the shape objdump prints after the
// same two instructions that point v0 at SPI1 (kBase), with the complaint
// the walk must make.
struct FaultyLoop {
  const char* name;
  const char* code;
  const char* complaint;
};

class FaultyLoops : public ::testing::TestWithParam<FaultyLoop> {};

constexpr const char* kBase = "1000:\tlui\tv0,0xbf80\n1004:\taddiu\tv0,v0,22528\n";

TEST_P(FaultyLoops, AreFound) {
  std::istringstream in(std::string(kBase) + GetParam().code);
  LoopWalk walk(parse(in));
  const auto problems = walk.check_polls();
  bool found = false;
  for (const auto& p : problems) found |= p.find(GetParam().complaint) != std::string::npos;
  EXPECT_TRUE(found) << ::testing::PrintToString(problems);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FaultyLoops,
    ::testing::Values(
        FaultyLoop{"no_room_poll",
                   "1008:\tsw\ta0,32(v0)\n"
                   "100c:\tlw\tv1,16(v0)\n1010:\tandi\tv1,v1,0x800\n1014:\tbnez\tv1,100c\n1018:\tnop\n"
                   "101c:\taddiu\ta1,a1,-1\n1020:\tbnez\ta1,1008\n1024:\tnop\n1028:\tjr\tra\n102c:\tnop\n",
                   "store without a SPITBE read"},
        FaultyLoop{"room_read_before_the_frame_was_done",
                   "1008:\tlw\ta2,16(v0)\n100c:\tandi\ta2,a2,0x8\n1010:\tbeqz\ta2,1008\n1014:\tnop\n"
                   "1018:\tsw\ta0,32(v0)\n"
                   "101c:\tlw\ta2,16(v0)\n1020:\tandi\ta2,a2,0x8\n"  // read while the word shifts
                   "1024:\tlw\tv1,16(v0)\n1028:\tandi\tv1,v1,0x800\n102c:\tbnez\tv1,1024\n1030:\tnop\n"
                   "1034:\tbeqz\ta2,101c\n1038:\tnop\n"
                   "103c:\tsw\ta0,32(v0)\n"
                   "1040:\tlw\tv1,16(v0)\n1044:\tandi\tv1,v1,0x800\n1048:\tbnez\tv1,1040\n104c:\tnop\n"
                   "1050:\tjr\tra\n1054:\tnop\n",
                   "store without a SPITBE read that found room after the SPIBUSY read"},
        FaultyLoop{"no_busy_poll_between_words",
                   "1008:\tlw\ta2,16(v0)\n100c:\tandi\ta2,a2,0x8\n1010:\tbeqz\ta2,1008\n1014:\tnop\n"
                   "1018:\tsw\ta0,32(v0)\n101c:\taddiu\ta1,a1,-1\n1020:\tbnez\ta1,1008\n1024:\tnop\n"
                   "1028:\tlw\tv1,16(v0)\n102c:\tandi\tv1,v1,0x800\n1030:\tbnez\tv1,1028\n1034:\tnop\n"
                   "1038:\tjr\tra\n103c:\tnop\n",
                   "store before a SPIBUSY read found the frame before it done"},
        FaultyLoop{"returns_while_the_last_word_shifts",
                   "1008:\tlw\ta2,16(v0)\n100c:\tandi\ta2,a2,0x8\n1010:\tbeqz\ta2,1008\n1014:\tnop\n"
                   "1018:\tjr\tra\n101c:\tsw\ta0,32(v0)\n",
                   "returns before the last frame is done"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Images, WordLoop, ::testing::Values("trundor.elf", "gfx-demo.elf", "display-test.elf"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('-') == std::string::npos ? name.find('.') : name.find('-'));
                         });

}  // namespace
