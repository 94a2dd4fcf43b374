// The board as GDB's target: the CPU's registers in GDB's numbering
// (target_description.h), memory as the CPU sees it, breakpoints and
// watches through the run control.
//
// Memory: RAM and both flashes are read from the bytes the CPU runs on;
// SFRs through the chip's bus as an onlooker (Bus::peek): the value the
// firmware would read, nothing changed, nothing recorded. A register whose
// read has an effect (SPI1BUF, U2RXREG, RSWRST) is refused with the
// reason. Writes go to RAM, and to SFRs through the bus as a store
// would (a debugger setting LATA drives the pins); flash is not written.
//
// A change (a register, memory, a reset) is refused while the board
// replays its past: what follows is already in the outputs. In the present
// it restarts the history, whose past no longer leads here.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "board/board.h"
#include "debug/gdb_protocol.h"
#include "debug/history.h"
#include "debug/run_control.h"
#include "emu/emulator.h"

namespace sim::debug {

class BoardTarget : public DebugTarget {
 public:
  // A monitor command: its arguments in, its text out; `ok` false when it failed.
  using Command = std::function<std::string(const std::string& args, bool& ok)>;

  BoardTarget(Board& board, Emulator& emulator, History& history, RunControl& run);

  // Adds (or replaces) a monitor command, with one line of help.
  void add_command(const std::string& name, const std::string& help, Command command);
  // Whether a change may be made now; if not, `why` says so.
  bool may_change(std::string& why) const;
  // After a change to the board: the history starts again here.
  void changed() { history_.restart(); }

  std::optional<uint32_t> read_register(int n) override;
  bool write_register(int n, uint32_t value) override;
  std::optional<std::string> read_memory(uint32_t address, uint32_t length, std::string& why) override;
  bool write_memory(uint32_t address, std::string_view bytes, std::string& why) override;
  bool insert_break(BreakKind kind, uint32_t address, uint32_t length) override;
  bool remove_break(BreakKind kind, uint32_t address, uint32_t length) override;
  std::string monitor(const std::string& command, bool& ok) override;

 private:
  struct Entry {
    std::string help;
    Command run;
  };
  Board& board_;
  Emulator& emu_;
  History& history_;
  RunControl& run_;
  std::map<std::string, Entry> commands_;
};

}  // namespace sim::debug
