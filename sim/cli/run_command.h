// `trundor-sim run`: loads the image onto a fresh simulated board, applies
// the inputs, runs it for the simulated time asked, prints a report line per
// --every and a summary, and lets the extensions write their outputs.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "cli/extension.h"
#include "cli/session.h"

namespace sim::cli {

// Returns the exit status: 0 clean run, 1 the firmware faulted. Throws
// UsageError for bad input (the image cannot be loaded, an output cannot be written).
int run_image(const RunSettings& settings, const std::vector<std::unique_ptr<Extension>>& extensions,
              std::ostream& out, std::ostream& err);

// One report line as printed.
std::string format_line(const ReportLine& line);

}  // namespace sim::cli
