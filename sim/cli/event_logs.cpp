#include "cli/event_logs.h"

#include "cli/event_json.h"

namespace sim::cli {

void SpiLogWriter::spi_frame(const SpiFrame& f) {
  char line[kEventJsonSize];
  out_.write({line, spi_frame_json(f, line)});
}

void UartLogWriter::uart_byte(const UartByte& b) { out_.write(uart_byte_json(b)); }

}  // namespace sim::cli
