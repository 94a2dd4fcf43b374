// --vcd FILE: a waveform of the board's pins and the two motor states.
#include <fstream>

#include "board/board.h"
#include "cli/session.h"
#include "cli/spi_bits.h"
#include "cli/values.h"
#include "cli/vcd_writer.h"

namespace sim::cli {
namespace {

class VcdOutput : public Extension {
 public:
  void add_options(CLI::App& run) override {
    run.add_option("--vcd", path_, "write a value change dump of the pins and motor states to FILE")->type_name("FILE");
    run_ = &run;
  }
  void check() override {
    if (path_.empty()) return;
    open_output(out_, path_);
  }
  void finish(Session& s, const Summary& summary) override {
    if (!out_.is_open()) return;
    // --spi-bits (the display's options) adds the link's bit-level signals.
    const CLI::Option* spi_bits = run_->get_option_no_throw("--spi-bits");
    if (spi_bits != nullptr && spi_bits->count() > 0) {
      const Board& b = s.board();
      SpiBitSignals bits(s.log(), s.board().chip().spi1().sck_history(), b.trace_of(Signal::DisplayCs),
                         b.trace_of(Signal::DisplayDc), b.trace_of(Signal::DisplayRst));
      write_vcd(out_, s.log().pins, summary.simulated, layout(s), &bits);
    } else {
      write_vcd(out_, s.log().pins, summary.simulated, layout(s));
    }
  }

 private:
  // The board's traced lines and its motors.
  static VcdLayout layout(Session& s) {
    const Board& b = s.board();
    VcdLayout l;
    for (Signal signal : Board::traced_signals())
      l.pins.push_back({b.trace_of(signal), s.record().trace_name(b.trace_of(signal))});
    for (const Board::Motor& m : Board::motors()) l.motors.push_back({m.name, b.trace_of(m.forward), b.trace_of(m.back)});
    return l;
  }

  std::string path_;
  std::ofstream out_;
  CLI::App* run_ = nullptr;
};

}  // namespace

std::unique_ptr<Extension> make_vcd_output() { return std::make_unique<VcdOutput>(); }

}  // namespace sim::cli
