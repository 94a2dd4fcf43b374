#include "cli/run_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "board/board.h"
#include "board/status_text.h"
#include "emu/emulator.h"
#include "cli/stop_signals.h"
#include "cli/values.h"

namespace sim::cli {
namespace {

using WallClock = std::chrono::steady_clock;

constexpr size_t kListedNotes = 10;  // faults, gaps and resets listed in the summary
// How often what the outputs hold goes to the system (so that a reader of a
// pipe or of --uart-out sees it, and a full disk is found): in wall time,
// so that tiny slices do not make one write each.
constexpr double kFlushInterval = 0.02;

// The summary's list of trouble: the first few faults, gaps and resets
// (the record counts them all).
class Trouble : public RecordSink {
 public:
  explicit Trouble(Record& record) : record_(record) { record_.attach(*this); }
  ~Trouble() override { record_.detach(*this); }
  Trouble(const Trouble&) = delete;
  Trouble& operator=(const Trouble&) = delete;

  void fault(const Note& n) override {
    if (faults.size() < kListedNotes) faults.push_back(n);
  }
  void gap(const Note& n) override {
    if (gaps.size() < kListedNotes) gaps.push_back(n);
  }
  void reset(Cycles t) override {
    if (resets.size() < kListedNotes) resets.push_back(t);
  }

  std::vector<Note> faults, gaps;
  std::vector<Cycles> resets;

 private:
  Record& record_;
};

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
ReportLine report_line(Session& session, Board& board, Emulator& emu, const StatusText& status) {
  ReportLine line;
  line.t = emu.now();
  line.an1_volts = session.an1().nominal_volts_at(line.t);
  line.an5_volts = session.an5().nominal_volts_at(line.t);
  line.an1_code = kInputScale.code(line.an1_volts);
  line.an5_code = kInputScale.code(line.an5_volts);
  line.left = motor_state_name(board.left_motor());
  line.right = motor_state_name(board.right_motor());
  if (auto text = status.read()) {
    line.status_text = *text;
    line.has_status_text = true;
  }
  return line;
}

void print_summary(std::ostream& out, const Summary& summary, const Record& record, const Trouble& trouble) {
  char text[200];
  std::snprintf(text, sizeof text, "summary: simulated %s in %.3f s wall, %.1fx real time, %.1f M instructions",
                format_duration(summary.simulated).c_str(), summary.wall_seconds, summary.speed,
                summary.instructions / 1e6);
  out << text << '\n';
  out << "resets " << record.resets() << ", faults " << record.faults() << ", gaps " << record.gaps() << '\n';
  // A firmware caught in an exception loop faults millions of times: the
  // first few say what happened.
  auto list = [&out](const char* kind, const std::vector<Note>& notes, uint64_t count) {
    for (const Note& n : notes) out << kind << " at " << format_duration(n.t) << ": " << n.source << ": " << n.what << '\n';
    if (count > notes.size()) out << "... and " << count - notes.size() << " more " << kind << "s\n";
  };
  list("fault", trouble.faults, record.faults());
  list("gap", trouble.gaps, record.gaps());
  for (Cycles t : trouble.resets) out << "reset at " << format_duration(t) << '\n';
  if (record.resets() > trouble.resets.size())
    out << "... and " << record.resets() - trouble.resets.size() << " more resets\n";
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
              Outputs& outputs, std::ostream& out, std::ostream& err) {
  if (::access(settings.image.c_str(), R_OK) != 0)
    throw UsageError("cannot open " + settings.image + ": " + std::strerror(errno));
  Board board;
  Emulator emu(board.chip());
  try {
    emu.load(settings.image);
  } catch (const ImageError& e) {
    throw UsageError(e.what());
  }
  Session session(board, emu, settings, extensions);
  board.set_an1([&](Cycles t) { return session.an1().volts_at(t); });
  board.set_an5([&](Cycles t) { return session.an5().volts_at(t); });
  const StatusText status(emu);
  Record& record = board.chip().record();
  Trouble trouble(record);

  for (const auto& e : extensions) e->start(session);

  Summary summary;
  summary.asked = settings.run_for;
  Progress progress(!settings.quiet, settings.run_for);
  const auto wall_start = WallClock::now();
  auto wall = [&] { return std::chrono::duration<double>(WallClock::now() - wall_start).count(); };

  std::string write_error;
  int signal = 0;
  double flushed = 0;
  stop_signals::run_started();
  Cycles next_line = std::min(settings.every, settings.run_for);
  while (emu.now() < settings.run_for && session.stop_reason().empty()) {
    if ((signal = stop_signals::received()) != 0) break;
    const Cycles before = emu.now();
    // Every target lies after the present time: the chip's clock may
    // already be a little past the last one (the block that crossed it ran
    // to its end).
    const Cycles target =
        std::min({next_line, before + session.slice(), session.next_stop(before), settings.run_for});
    const auto result = emu.run_until(target);
    if (!result.ok()) {
      summary.stopped_early = result.reason;
      break;
    }
    if (result.halt) {  // for a debugger, which says when the run goes on
      outputs.flush_all();
      for (const auto& e : extensions) e->halted(session);
      continue;
    }
    if (emu.now() <= before) {
      summary.stopped_early = "the emulator made no progress at " + format_duration(before);
      break;
    }
    for (const auto& e : extensions) e->after_slice(session);
    if (emu.now() >= next_line) {
      ReportLine line = report_line(session, board, emu, status);
      for (const auto& e : extensions) e->on_line(session, line);
      if (!settings.quiet) {
        progress.erase(err);
        out << format_line(line) << '\n';
      }
      // The next report time after the present one, wherever the clock stands.
      next_line = std::min((emu.now() / settings.every + 1) * settings.every, settings.run_for);
    }
    const double now = wall();
    if (now - flushed >= kFlushInterval) {
      flushed = now;
      outputs.flush_all();
      if (!(write_error = outputs.first_error()).empty()) break;
    }
    progress.update(err, emu.now(), now);
  }
  progress.erase(err);

  board.finish();
  for (const auto& e : extensions) e->run_ended(session);
  // What was written in the run reaches the system before the summary is
  // made, so that a write error found now is in it (and in the JSON
  // summary) rather than only in the exit status; and before the wall
  // time is taken, so that the speed counts the writing.
  outputs.flush_all();
  if (write_error.empty()) write_error = outputs.first_error();
  summary.simulated = emu.now();
  if (!write_error.empty()) {
    summary.stopped_early = write_error;
  } else if (signal != 0) {
    summary.interrupted_by = stop_signals::name(signal);
    summary.stopped_early = "interrupted by " + summary.interrupted_by + " at " + format_duration(summary.simulated);
  } else if (summary.stopped_early.empty()) {
    summary.stopped_early = session.stop_reason();
  }
  const bool emulator_stopped =
      !summary.stopped_early.empty() && session.stop_reason().empty() && write_error.empty() && signal == 0;
  const bool faulted = record.faults() > 0 || record.resets() > 0 || emulator_stopped || !session.failed().empty();
  summary.exit_status = !write_error.empty() ? 2 : signal != 0 ? 128 + signal : faulted ? 1 : 0;

  summary.instructions = emu.instructions();
  summary.wall_seconds = wall();
  summary.speed = summary.wall_seconds > 0 ? cycles_to_ns(summary.simulated) / 1e9 / summary.wall_seconds : 0;

  std::vector<std::string> more;
  for (const auto& e : extensions) e->summary_lines(session, more);
  print_summary(out, summary, record, trouble);
  for (const auto& m : more) out << m << '\n';
  out << std::flush;

  for (const auto& e : extensions) e->finish(session, summary);
  const std::vector<std::string> errors = outputs.commit_all();
  for (const std::string& e : errors) err << "trundor-sim: error: " << e << '\n';
  return errors.empty() ? summary.exit_status : 2;
}

}  // namespace sim::cli
