#include "cli/session.h"

#include "board/board.h"
#include "cli/run_record.h"

namespace sim::cli {

Record& Session::record() { return board_.chip().record(); }

void Session::resumed() {
  for (const auto& e : extensions_) e->resumed(*this);
}

nlohmann::ordered_json Session::summary_fields(const Summary& summary) {
  nlohmann::ordered_json fields = summary_json(summary, record());
  for (const auto& e : extensions_) e->add_to_summary(*this, fields);
  return fields;
}

}  // namespace sim::cli
