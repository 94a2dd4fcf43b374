// The debugger's side of a session, packet by packet: what GDB asks (the
// payload of one packet) and what the server answers, against a target that
// reads and writes registers and memory, keeps breakpoints and answers
// monitor commands. Running is not done here: a packet that resumes the
// target (s, c, vCont, bs, bc) comes back as a request to run, and the
// caller, once the target has stopped, asks for the stop reply.
//
// One thread (id 1), one process; little-endian 32-bit registers numbered
// as target_description.h says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::debug {

// Why the target stopped, as GDB is told.
struct StopReason {
  enum class Kind {
    Step,         // a step ended (SIGTRAP)
    Breakpoint,   // a software breakpoint (Z0) was reached (SIGTRAP, swbreak)
    HwBreakpoint, // a hardware breakpoint (Z1) (SIGTRAP, hwbreak)
    Watch,        // a watchpoint (Z2 write, Z3 read, Z4 access) after the access
    Interrupted,  // the debugger's Ctrl-C (SIGINT)
    Signal,       // the firmware raised an exception, as a signal (see below)
    HistoryBegin, // going backwards reached the start of what can be replayed
    Exited,       // the run is over (its --for reached, say): W with `code`
  } kind = Kind::Step;
  int signal = 5;         // Signal: SIGBUS 10, SIGTRAP 5, SIGILL 4, SIGSEGV 11
  uint32_t address = 0;   // Watch: the data address
  char watch = 'w';       // Watch: 'w' write, 'r' read, 'a' access
  int code = 0;           // Exited
};

// GDB's signal numbers (its own, the same as Linux's for these).
namespace signal {
inline constexpr int kInt = 2, kIll = 4, kTrap = 5, kBus = 10, kSegv = 11;
}

enum class BreakKind { Software = 0, Hardware = 1, WatchWrite = 2, WatchRead = 3, WatchAccess = 4 };

class DebugTarget {
 public:
  virtual ~DebugTarget() = default;
  // GDB's register n; nullopt where the core has none (shown as xxxxxxxx).
  virtual std::optional<uint32_t> read_register(int n) = 0;
  virtual bool write_register(int n, uint32_t value) = 0;
  // Memory as the CPU sees it. On refusal: nullopt / false, with `why`.
  virtual std::optional<std::string> read_memory(uint32_t address, uint32_t length, std::string& why) = 0;
  virtual bool write_memory(uint32_t address, std::string_view bytes, std::string& why) = 0;
  // `length`: the breakpoint's kind (2 or 4 for code) or the watched bytes.
  // False if this kind or place cannot be had (the reply then says so).
  virtual bool insert_break(BreakKind kind, uint32_t address, uint32_t length) = 0;
  virtual bool remove_break(BreakKind kind, uint32_t address, uint32_t length) = 0;
  // A monitor command ("time", "an1 600"): the text to show; `ok` false for
  // a command that failed (its text says why).
  virtual std::string monitor(const std::string& command, bool& ok) = 0;
};

class GdbProtocol {
 public:
  // What the target is asked to do.
  enum class Run { None, Step, Continue, ReverseStep, ReverseContinue };

  struct Outcome {
    std::vector<std::string> replies;  // packet payloads, in order (none while a resume is pending)
    Run run = Run::None;
    std::optional<uint32_t> resume_at;  // c ADDR / s ADDR: the PC to resume from
    bool kill = false;                  // k / vKill: end the run
    bool detach = false;                // D: let the run go on without a debugger
    bool start_no_ack = false;          // QStartNoAckMode: acknowledge no more packets after this reply
  };

  // The payload of the largest packet taken, as told in qSupported.
  static constexpr size_t kPacketSize = 16384;

  explicit GdbProtocol(DebugTarget& target) : target_(target) {}

  Outcome handle(std::string_view packet);
  // The reply that tells GDB the target stopped; it is also what '?' says
  // until the next stop.
  std::string stop_reply(const StopReason& why);

 private:
  std::string read_registers();
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view args);
  std::string write_register(std::string_view args);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string breakpoint(std::string_view args, bool insert);
  std::string features(std::string_view args);
  Outcome query(std::string_view packet);
  Outcome v_packet(std::string_view packet);
  Outcome monitor(std::string_view hex);

  DebugTarget& target_;
  std::string last_stop_ = "S05";
};

}  // namespace sim::debug
