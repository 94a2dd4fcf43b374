#include "cli/event_logs.h"

#include "cli/event_json.h"

namespace sim::cli {

void SpiLogWriter::spi_frame(const SpiFrame& f) { out_.write(spi_frame_json(f)); }

void UartLogWriter::uart_byte(const UartByte& b) { out_.write(uart_byte_json(b)); }

}  // namespace sim::cli
