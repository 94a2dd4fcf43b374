#include "web/downloads.h"

#include <png.h>

#include <sstream>
#include <stdexcept>

#include "cli/run_record.h"
#include "cli/vcd_writer.h"

namespace sim::web {
namespace {

// The board's traced lines and its motors, as `trundor-sim run --vcd` shows them.
cli::VcdLayout vcd_layout(const Board& board) {
  cli::VcdLayout layout;
  const Record& record = board.chip().record();
  for (Signal signal : Board::traced_signals())
    layout.pins.push_back({board.trace_of(signal), record.trace_name(board.trace_of(signal))});
  for (const Board::Motor& m : Board::motors())
    layout.motors.push_back({m.name, board.trace_of(m.forward), board.trace_of(m.back)});
  return layout;
}

std::string vcd(const Board& board, const SessionLog& log, const cli::Summary& summary) {
  std::ostringstream out;
  write_vcd(out, log.pins, summary.simulated, vcd_layout(board));
  return out.str();
}

std::string json_record(const Board& board, const SessionLog& log, const cli::Summary& summary) {
  nlohmann::json record = cli::make_run_record(log, summary, log.lines());
  // The log keeps the first faults and gaps; the record has counted them all.
  const Record& r = board.chip().record();
  record["summary"]["fault_count"] = r.faults();
  record["summary"]["gap_count"] = r.gaps();
  record["summary"]["resets"] = r.resets();
  record["summary"]["pins_from_ns"] = cycles_to_ns(log.pins_from());
  return record.dump(1) + "\n";
}

std::string png(const DisplayController& display) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(DisplayController::kWidth) * DisplayController::kHeight * 3);
  for (int y = 0; y < DisplayController::kHeight; y++)
    for (int x = 0; x < DisplayController::kWidth; x++) {
      const uint32_t p = display.pixel_rgb(x, y);
      rgb.push_back(uint8_t(p >> 16));
      rgb.push_back(uint8_t(p >> 8));
      rgb.push_back(uint8_t(p));
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = DisplayController::kWidth;
  image.height = DisplayController::kHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG of the panel: ") + image.message);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG of the panel: ") + image.message);
  png_image_free(&image);
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::optional<DownloadKind> download_for(std::string_view path) {
  if (path == "/download/record.vcd") return DownloadKind::Vcd;
  if (path == "/download/record.json") return DownloadKind::Json;
  if (path == "/download/panel.png") return DownloadKind::Png;
  return std::nullopt;
}

Download make_download(DownloadKind kind, Board& board, const SessionLog& log, const cli::Summary& summary,
                       const std::string& image_stem) {
  switch (kind) {
    case DownloadKind::Vcd:
      return {"text/plain; charset=us-ascii", image_stem + ".vcd", vcd(board, log, summary)};
    case DownloadKind::Json:
      return {"application/json", image_stem + ".json", json_record(board, log, summary)};
    case DownloadKind::Png:
      return {"image/png", image_stem + "-panel.png", png(board.display())};
  }
  throw std::logic_error("unknown download");
}

}  // namespace sim::web
