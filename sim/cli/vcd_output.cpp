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
      SpiBitSignals bits(s.record(), s.board().chip().spi1().sck_history());
      write_vcd(out_, s.record().pins, summary.simulated, default_vcd_pins(), &bits);
    } else {
      write_vcd(out_, s.record().pins, summary.simulated);
    }
  }

 private:
  std::string path_;
  std::ofstream out_;
  CLI::App* run_ = nullptr;
};

}  // namespace

std::unique_ptr<Extension> make_vcd_output() { return std::make_unique<VcdOutput>(); }

}  // namespace sim::cli
