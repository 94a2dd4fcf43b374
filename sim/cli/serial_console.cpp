// --uart-in TEXT|@FILE, --uart-out FILE, --terminal: the board's serial
// terminal on UART2's pins, fed from the command line or from the user's
// own terminal.
//
// --terminal puts the user's terminal in raw mode (restored when the run
// ends, however it ends), sends every key to the chip as typed (Enter is a
// carriage return, Backspace is usually delete) and shows what the chip
// sends. Ctrl-] quits. Simulated time is held back to wall time, so the
// console answers at the speed a real board would.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "board/board.h"
#include "emu/emulator.h"
#include "cli/session.h"
#include "cli/uart_text.h"
#include "cli/values.h"

namespace sim::cli {
namespace {

constexpr char kQuitKey = 0x1D;  // Ctrl-]
constexpr Cycles kTerminalSlice = ms_to_cycles(10);

class SerialConsole : public Extension {
 public:
  ~SerialConsole() override { restore_terminal(); }

  void add_options(CLI::App& run) override {
    run.add_option("--uart-in", input_,
                   "bytes the serial terminal types into UART2 once its receiver is on: TEXT with C escapes "
                   "('hello\\r') or @FILE")
        ->type_name("TEXT|@FILE");
    run.add_option("--uart-out", output_path_, "write the bytes UART2 sent to the terminal (on RB9) to FILE")
        ->type_name("FILE");
    run.add_flag("--terminal", interactive_,
                 "wire UART2 to this terminal (raw mode, Ctrl-] quits); runs until quit unless --for is given");
  }

  void check() override {
    typed_ = uart_input_bytes(input_);
    if (!output_path_.empty()) {
      open_output(out_, output_path_, std::ios::binary);
    }
  }

  void start(Session& s) override {
    SerialTerminal& terminal = s.board().terminal();
    if (!typed_.empty()) terminal.type(typed_);
    if (!interactive_) return;
    s.limit_slice(kTerminalSlice);
    terminal.on_receive([](uint8_t byte) { (void)!::write(STDOUT_FILENO, &byte, 1); });
    enter_raw_mode();
    wall_start_ = std::chrono::steady_clock::now();
    simulated_start_ = s.emulator().now();
  }

  void after_slice(Session& s) override {
    if (!interactive_) return;
    read_keys(s);
    // Hold simulated time back to wall time.
    const auto simulated = std::chrono::nanoseconds(cycles_to_ns(s.emulator().now() - simulated_start_));
    std::this_thread::sleep_until(wall_start_ + simulated);
    if (s.emulator().now() >= s.settings().run_for || !s.stop_reason().empty()) restore_terminal();
  }

  void summary_lines(Session& s, std::vector<std::string>& lines) override {
    restore_terminal();
    const uint64_t sent = s.record().uart_bytes(UartDirection::Tx), received = s.record().uart_bytes(UartDirection::Rx);
    if (sent + received > 0)
      lines.push_back("UART2: sent " + std::to_string(sent) + " bytes, received " + std::to_string(received));
  }

  void add_to_record(Session& s, nlohmann::json& record) override {
    nlohmann::json bytes = nlohmann::json::array();
    for (const UartByte& b : s.log().uart_bytes)
      bytes.push_back({{"t_ns", cycles_to_ns(b.t)}, {"direction", uart_direction_name(b.direction)}, {"value", b.value}});
    record["uart_bytes"] = std::move(bytes);
  }

  void finish(Session& s, const Summary&) override {
    restore_terminal();
    if (!out_.is_open()) return;
    const std::string& bytes = s.board().terminal().received();
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.close();
    if (!out_) throw UsageError("cannot write " + output_path_);
  }

 private:
  void enter_raw_mode() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    ::cfmakeraw(&raw);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_ = true;
  }

  void restore_terminal() {
    if (!raw_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    raw_ = false;
    (void)!::write(STDOUT_FILENO, "\r\n", 2);
  }

  void read_keys(Session& s) {
    if (stdin_closed_) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
      char keys[256];
      const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
      if (n <= 0) {
        stdin_closed_ = true;
        return;
      }
      std::string typed;
      for (ssize_t i = 0; i < n; ++i) {
        if (keys[i] == kQuitKey) {
          s.board().terminal().type(typed);
          s.stop("quit from the terminal (Ctrl-])");
          restore_terminal();
          return;
        }
        typed += keys[i];
      }
      s.board().terminal().type(typed);
    }
  }

  std::string input_;
  std::string typed_;
  std::string output_path_;
  std::ofstream out_;
  bool interactive_ = false;
  bool raw_ = false;
  bool stdin_closed_ = false;
  termios saved_{};
  std::chrono::steady_clock::time_point wall_start_;
  Cycles simulated_start_ = 0;
};

}  // namespace

std::unique_ptr<Extension> make_serial_console() { return std::make_unique<SerialConsole>(); }

}  // namespace sim::cli
