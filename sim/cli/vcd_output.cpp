// --vcd FILE: a waveform of the board's pins and the two motor states.
#include <fstream>

#include "session.h"
#include "values.h"
#include "vcd_writer.h"

namespace sim::cli {
namespace {

class VcdOutput : public Extension {
 public:
  void add_options(CLI::App& run) override {
    run.add_option("--vcd", path_, "write a value change dump of the pins and motor states to FILE")->type_name("FILE");
  }
  void check() override {
    if (path_.empty()) return;
    out_.open(path_);
    if (!out_) throw UsageError("cannot write " + path_);
  }
  void finish(Session& s, const Summary& summary) override {
    if (!out_.is_open()) return;
    write_vcd(out_, s.record().pins, summary.simulated);
  }

 private:
  std::string path_;
  std::ofstream out_;
};

}  // namespace

std::unique_ptr<Extension> make_vcd_output() { return std::make_unique<VcdOutput>(); }

}  // namespace sim::cli
