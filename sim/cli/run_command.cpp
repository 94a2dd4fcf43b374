#include "cli/run_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>

#include "board/board.h"
#include "emu/emulator.h"
#include "cli/values.h"

namespace sim::cli {
namespace {

using WallClock = std::chrono::steady_clock;

constexpr size_t kListedNotes = 10;  // faults, gaps and resets listed in the summary

// The firmware's status-line text lives in its global `buffer` (60 chars,
// zero-terminated); reading it through the symbol table shows what the
// panel shows without decoding pixels.
std::optional<std::string> status_text(Emulator& emu) {
  const auto address = emu.symbol("buffer");
  if (!address) return std::nullopt;
  const std::vector<uint8_t> bytes = emu.read_memory(*address, 60);
  std::string text;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '?';
  }
  return text;
}

// Progress on standard error, only when it is a terminal and the run is long
// enough for someone to wonder; erased before each report line.
class Progress {
 public:
  Progress(bool enabled, Cycles total) : enabled_(enabled && ::isatty(STDERR_FILENO)), total_(total) {}
  void update(std::ostream& err, Cycles now, double wall) {
    if (!enabled_ || wall < 2.0 || wall - last_ < 0.2) return;
    last_ = wall;
    char text[96];
    std::snprintf(text, sizeof text, "\r%s of %s simulated (%.0f%%)  ", format_duration(now).c_str(),
                  format_duration(total_).c_str(), 100.0 * static_cast<double>(now) / static_cast<double>(total_));
    err << text << std::flush;
    shown_ = true;
  }
  void erase(std::ostream& err) {
    if (!shown_) return;
    err << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  bool enabled_;
  Cycles total_;
  double last_ = 0;
  bool shown_ = false;
};

// What the board shows at the present moment of the run.
ReportLine report_line(const RunSettings& settings, Board& board, Emulator& emu) {
  ReportLine line;
  line.t = emu.now();
  line.an1_volts = settings.an1.nominal_volts_at(line.t);
  line.an5_volts = settings.an5.nominal_volts_at(line.t);
  line.an1_code = kInputScale.code(line.an1_volts);
  line.an5_code = kInputScale.code(line.an5_volts);
  line.left = motor_state_name(board.left_motor());
  line.right = motor_state_name(board.right_motor());
  if (auto text = status_text(emu)) {
    line.status_text = *text;
    line.has_status_text = true;
  }
  return line;
}

void print_summary(std::ostream& out, const Summary& summary, const RecordLog& record) {
  char text[200];
  std::snprintf(text, sizeof text, "summary: simulated %s in %.3f s wall, %.1fx real time, %.1f M instructions",
                format_duration(summary.simulated).c_str(), summary.wall_seconds, summary.speed,
                summary.instructions / 1e6);
  out << text << '\n';
  out << "resets " << record.resets.size() << ", faults " << record.faults.size() << ", gaps " << record.gaps.size()
      << '\n';
  // A firmware caught in an exception loop faults millions of times: the
  // first few say what happened.
  auto list = [&out](const char* kind, const std::vector<Note>& notes) {
    for (size_t i = 0; i < notes.size() && i < kListedNotes; ++i)
      out << kind << " at " << format_duration(notes[i].t) << ": " << notes[i].source << ": " << notes[i].what << '\n';
    if (notes.size() > kListedNotes) out << "... and " << notes.size() - kListedNotes << " more " << kind << "s\n";
  };
  list("fault", record.faults);
  list("gap", record.gaps);
  for (size_t i = 0; i < record.resets.size() && i < kListedNotes; ++i)
    out << "reset at " << format_duration(record.resets[i]) << '\n';
  if (record.resets.size() > kListedNotes) out << "... and " << record.resets.size() - kListedNotes << " more resets\n";
  if (!summary.stopped_early.empty()) out << "stopped early: " << summary.stopped_early << '\n';
}

}  // namespace

std::string format_line(const ReportLine& l) {
  char text[160];
  std::snprintf(text, sizeof text, "%12s  an1 %4d (%.3f V)  an5 %4d (%.3f V)  left %-7s  right %-7s",
                format_duration(l.t).c_str(), l.an1_code, l.an1_volts, l.an5_code, l.an5_volts, l.left.c_str(),
                l.right.c_str());
  std::string line = text;
  if (l.has_status_text) line += "  status \"" + l.status_text + "\"";
  for (const auto& column : l.extra) line += "  " + column;
  return line;
}

int run_image(const RunSettings& settings, const std::vector<std::unique_ptr<Extension>>& extensions,
              std::ostream& out, std::ostream& err) {
  if (::access(settings.image.c_str(), R_OK) != 0)
    throw UsageError("cannot open " + settings.image + ": " + std::strerror(errno));
  Board board;
  RecordLog record(board.chip().record());
  Emulator emu(board.chip());
  try {
    emu.load(settings.image);
  } catch (const ImageError& e) {
    throw UsageError(e.what());
  }
  board.set_an1([&](Cycles t) { return settings.an1.volts_at(t); });
  board.set_an5([&](Cycles t) { return settings.an5.volts_at(t); });

  Session session(board, emu, record, settings, extensions);
  for (const auto& e : extensions) e->start(session);

  Summary summary;
  Progress progress(!settings.quiet, settings.run_for);
  const auto wall_start = WallClock::now();
  auto wall = [&] { return std::chrono::duration<double>(WallClock::now() - wall_start).count(); };

  Cycles next_line = std::min(settings.every, settings.run_for);
  while (emu.now() < settings.run_for && session.stop_reason().empty()) {
    const Cycles target =
        std::min({next_line, emu.now() + session.slice(), session.next_stop(emu.now()), settings.run_for});
    const Cycles before = emu.now();
    const auto result = emu.run_until(target);
    if (!result.ok()) {
      summary.stopped_early = result.reason;
      break;
    }
    if (emu.now() <= before) {
      summary.stopped_early = "the emulator made no progress at " + format_duration(before);
      break;
    }
    for (const auto& e : extensions) e->after_slice(session);
    if (emu.now() >= next_line) {
      ReportLine line = report_line(settings, board, emu);
      for (const auto& e : extensions) e->on_line(session, line);
      if (!settings.quiet) {
        progress.erase(err);
        out << format_line(line) << '\n';
      }
      session.lines().push_back(std::move(line));
      next_line = std::min(next_line + settings.every, settings.run_for);
    }
    progress.update(err, emu.now(), wall());
  }
  progress.erase(err);
  if (summary.stopped_early.empty() && !session.stop_reason().empty()) summary.stopped_early = session.stop_reason();

  board.finish();
  summary.simulated = emu.now();
  summary.wall_seconds = wall();
  summary.speed = summary.wall_seconds > 0 ? cycles_to_ns(summary.simulated) / 1e9 / summary.wall_seconds : 0;
  summary.instructions = emu.instructions();
  const bool faulted = !record.faults.empty() || !record.resets.empty() ||
                       (!summary.stopped_early.empty() && session.stop_reason().empty());
  summary.exit_status = faulted ? 1 : 0;

  print_summary(out, summary, record);
  std::vector<std::string> more;
  for (const auto& e : extensions) e->summary_lines(session, more);
  for (const auto& m : more) out << m << '\n';

  for (const auto& e : extensions) e->finish(session, summary);
  out << std::flush;
  return summary.exit_status;
}

}  // namespace sim::cli
