#include "cli/session.h"

#include "cli/run_record.h"

namespace sim::cli {

nlohmann::json Session::run_record(const Summary& summary) {
  nlohmann::json record = make_run_record(log_, summary, lines_);
  for (const auto& e : extensions_) e->add_to_record(*this, record);
  return record;
}

}  // namespace sim::cli
