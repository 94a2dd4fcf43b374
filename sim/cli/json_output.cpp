// --json FILE: the run record (see run_record.h).
#include <fstream>

#include "cli/session.h"
#include "cli/values.h"

namespace sim::cli {
namespace {

class JsonOutput : public Extension {
 public:
  void add_options(CLI::App& run) override {
    run.add_option("--json", path_, "write the run record (summary, lines, every pin change) to FILE")->type_name("FILE");
  }
  void check() override {
    if (path_.empty()) return;
    open_output(out_, path_);
  }
  void finish(Session& s, const Summary& summary) override {
    if (!out_.is_open()) return;
    out_ << s.run_record(summary).dump(1) << '\n';
  }

 private:
  std::string path_;
  std::ofstream out_;
};

}  // namespace

std::unique_ptr<Extension> make_json_output() { return std::make_unique<JsonOutput>(); }

}  // namespace sim::cli
