// The display's outputs of trundor-sim run:
//   --png FILE       the panel as a person sees it, at the end of the run
//   --png-at TIME    ... or at that moment of the run instead
//   --spi-log FILE   one JSON line per SPI frame: t_ns, dc, cs, bits, value
//   --spi-bits       bit-level sck, sdo, cs, dc and rst in the --vcd trace
//                    (the trace writer asks spi_bit_signals() for them)
// and, in the summary and the run record, the SPI frame count and the
// display controller's state.
#include <cstdio>
#include <fstream>
#include <optional>

#include "board/board.h"
#include "cli/session.h"
#include "cli/values.h"

namespace sim::cli {
namespace {

class DisplayOutput : public Extension {
 public:
  void add_options(CLI::App& run) override {
    run.add_option("--png", png_path_, "write a screenshot of the panel (240 x 320 PNG) to FILE")->type_name("FILE");
    run.add_option("--png-at", png_at_text_, "take the --png screenshot at TIME of the run instead of at its end")
        ->type_name("TIME");
    run.add_option("--spi-log", spi_log_path_, "write every SPI frame as a JSON line to FILE")->type_name("FILE");
    spi_bits_ = run.add_flag("--spi-bits", spi_bits_wanted_,
                             "add bit-level sck, sdo, cs, dc and rst signals to the --vcd trace");
    vcd_ = run.get_option_no_throw("--vcd");
  }

  void check() override {
    if (!png_at_text_.empty()) {
      if (png_path_.empty()) throw UsageError("--png-at needs --png FILE");
      png_at_ = parse_duration(png_at_text_);
    }
    if (spi_bits_wanted_ && (vcd_ == nullptr || vcd_->count() == 0)) throw UsageError("--spi-bits needs --vcd FILE");
    if (!png_path_.empty()) {
      std::ofstream probe(png_path_, std::ios::binary);
      if (!probe) throw UsageError("cannot write " + png_path_);
    }
    if (!spi_log_path_.empty()) {
      open_output(spi_log_, spi_log_path_);
    }
  }

  void start(Session& s) override {
    if (!png_at_) return;
    if (*png_at_ > s.settings().run_for) throw UsageError("--png-at " + png_at_text_ + " lies after the end of the run");
    s.stop_at(*png_at_);
  }

  void after_slice(Session& s) override {
    if (png_at_ && !png_taken_ && s.board().chip().clock().now() >= *png_at_)
      screenshot(s);
  }

  void summary_lines(Session& s, std::vector<std::string>& lines) override {
    lines.push_back("SPI frames " + std::to_string(s.record().spi_frames()));
    lines.push_back("display: " + s.board().display().state_summary());
  }

  void add_to_record(Session& s, nlohmann::json& record) override {
    const DisplayController& d = s.board().display();
    record["display"] = {
        {"spi_frames", s.record().spi_frames()},
        {"in_reset", d.in_reset()},
        {"sleeping", d.sleeping()},
        {"display_on", d.display_on()},
        {"showing", d.showing()},
        {"madctl", d.madctl()},
        {"pixel_format", d.colmod()},
        {"window", {d.window().sc, d.window().sp, d.window().ec, d.window().ep}},
        {"pixels_written", d.pixels_written()},
    };
  }

  void finish(Session& s, const Summary&) override {
    if (!png_path_.empty() && !png_taken_) screenshot(s);
    if (spi_log_.is_open()) write_spi_log(s.log());
  }

 private:
  void screenshot(Session& s) {
    png_taken_ = true;
    if (!s.board().display().write_png(png_path_)) throw UsageError("cannot write " + png_path_);
  }

  void write_spi_log(const RecordLog& r) {
    char line[96];
    for (const SpiFrame& f : r.spi_frames) {
      std::snprintf(line, sizeof line, "{\"t_ns\":%llu,\"dc\":%d,\"cs\":%d,\"bits\":%d,\"value\":%lu}\n",
                    static_cast<unsigned long long>(cycles_to_ns(f.t)), f.dc ? 1 : 0, f.cs ? 1 : 0, f.bits,
                    static_cast<unsigned long>(f.value));
      spi_log_ << line;
    }
    spi_log_.flush();
    if (!spi_log_) throw UsageError("cannot write " + spi_log_path_);
  }

  std::string png_path_, png_at_text_, spi_log_path_;
  std::optional<Cycles> png_at_;
  bool png_taken_ = false;
  std::ofstream spi_log_;
  bool spi_bits_wanted_ = false;
  CLI::Option* spi_bits_ = nullptr;
  CLI::Option* vcd_ = nullptr;
};

}  // namespace

std::unique_ptr<Extension> make_display_output() { return std::make_unique<DisplayOutput>(); }

}  // namespace sim::cli
