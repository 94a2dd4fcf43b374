// Events of the record as one-line JSON objects, as the run record (--json)
// and the logs (--spi-log, --uart-log) write them. Times are nanoseconds
// from power-on.
#pragma once

#include <string>

#include "core/record.h"

namespace sim::cli {

// {"t_ns":…,"dc":0|1,"cs":0|1,"bits":8|16|32,"value":…}
std::string spi_frame_json(const SpiFrame& f);
// {"t_ns":…,"direction":"tx"|"rx","value":0..255}; with `type`, "type" comes first.
std::string uart_byte_json(const UartByte& b, const char* type = nullptr);
// {"type":…,"t_ns":…,"pin":"RB1","dir":"out"|"in","level":0|1}; `pin` already a JSON string.
std::string pin_json(const PinEvent& e, const std::string& pin_as_json);
// {"type":"fault"|"gap"|"note","t_ns":…,"source":…,"what":…}
std::string note_json(const char* type, const Note& n);

}  // namespace sim::cli
