#include "web/downloads.h"

#include <png.h>

#include <algorithm>
#include <stdexcept>

#include "cli/run_record.h"
#include "cli/vcd_writer.h"

namespace sim::web {
namespace {

std::string vcd(Board& board, const SessionLog& log, const cli::Summary& summary) {
  cli::StringOutput out;
  cli::VcdWriter writer(out, cli::board_vcd_layout(board, false));
  for (const PinEvent& e : log.pins) writer.pin(e);
  writer.finish(summary.simulated);
  return std::move(out.text);
}

// The record as `trundor-sim run --json` writes it, from what the log kept,
// in time order (at one time: pins, then faults, gaps, notes, resets, then
// the report line, as a run writes them); the summary last.
std::string json_record(const Board& board, const SessionLog& log, const cli::Summary& summary) {
  cli::StringOutput out;
  const Record& record = board.chip().record();
  cli::RunRecordWriter writer(out, record);
  const std::vector<cli::ReportLine> lines = log.lines();
  size_t pin = 0, fault = 0, gap = 0, note = 0, reset = 0, line = 0;
  for (;;) {
    auto time_of = [](const auto& list, size_t i, auto t) { return i < list.size() ? t(list[i]) : UINT64_MAX; };
    auto note_t = [](const Note& n) { return n.t; };
    const Cycles t = std::min({time_of(log.pins, pin, [](const PinEvent& e) { return e.t; }),
                               time_of(log.faults, fault, note_t), time_of(log.gaps, gap, note_t),
                               time_of(log.notes, note, note_t), time_of(log.resets, reset, [](Cycles c) { return c; }),
                               time_of(lines, line, [](const cli::ReportLine& l) { return l.t; })});
    if (t == UINT64_MAX) break;
    while (pin < log.pins.size() && log.pins[pin].t == t) writer.pin(log.pins[pin++]);
    while (fault < log.faults.size() && log.faults[fault].t == t) writer.fault(log.faults[fault++]);
    while (gap < log.gaps.size() && log.gaps[gap].t == t) writer.gap(log.gaps[gap++]);
    while (note < log.notes.size() && log.notes[note].t == t) writer.note(log.notes[note++]);
    while (reset < log.resets.size() && log.resets[reset] == t) writer.reset(log.resets[reset++]);
    while (line < lines.size() && lines[line].t == t) writer.line(lines[line++]);
  }
  nlohmann::ordered_json fields = cli::summary_json(summary, record);
  fields["pins_from_ns"] = cycles_to_ns(log.pins_from());
  writer.summary(fields);
  return std::move(out.text);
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
