#include "image_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim_command.h"

namespace e2e {
namespace {

// The status line's frames follow each other within microseconds; between
// two lines the thread waits about 50 ms.
constexpr Cycles kQuiet = sim::ms_to_cycles(10);
// The line is drawn well within this time after its first frame.
constexpr Cycles kSettle = sim::ms_to_cycles(25);
// How often the observer looks at the record, as an event on the chip's
// clock: the emulator runs on, it is not stopped for a look.
constexpr Cycles kObserveEvery = sim::ms_to_cycles(1);


}  // namespace

ImageRun::ImageRun(const std::string& image_name) { emu.load(target_image(image_name)); }

void ImageRun::set_codes(std::function<uint16_t(Cycles)> an1, std::function<uint16_t(Cycles)> an5) {
  board.set_an1_code(std::move(an1));
  board.set_an5_code(std::move(an5));
}

void ImageRun::run_to(Cycles t) {
  const auto result = emu.run_until(t);
  ASSERT_TRUE(result.ok()) << "emulator stopped at " << emu.now() << ": " << result.reason;
}

std::optional<Cycles> ImageRun::motor_setup_time() const {
  using sim::Signal;
  auto is_motor_pin = [this](sim::TraceId pin) {
    for (Signal s : {Signal::LeftForward, Signal::LeftBack, Signal::RightForward, Signal::RightBack})
      if (board.trace_of(s) == pin) return true;
    return false;
  };
  for (const auto& e : log.pins)
    if (is_motor_pin(e.pin) && e.output) return e.t;
  return std::nullopt;
}

std::string ImageRun::buffer_text() {
  const auto address = emu.symbol("buffer");
  if (!address) return "";
  std::string text;
  for (uint8_t b : emu.read_memory(*address, 60)) {
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

void ImageRun::observe() {
  const auto setup = motor_setup_time();
  const auto& frames = log.spi_frames;
  // Sort the frames seen so far into bursts after the motor set-up.
  for (; setup && scanned_ < frames.size(); ++scanned_) {
    const Cycles t = frames[scanned_].t;
    if (t < *setup) continue;
    if (cycles_.empty() || t - cycles_.back().last_frame > kQuiet) {
      if (!cycles_.empty() && cycles_.back().text.empty()) break;  // the previous line is not sampled yet
      cycles_.push_back({t, t, 0, "", sim::MotorState::Off, sim::MotorState::Off, {}});
    }
    cycles_.back().last_frame = t;
    cycles_.back().frames++;
  }
  // Sample the line once it is surely drawn and the next one has not begun.
  const Cycles now = board.chip().clock().now();
  if (!cycles_.empty() && cycles_.back().text.empty() && now >= cycles_.back().first_frame + kSettle) {
    DriveCycle& c = cycles_.back();
    c.text = buffer_text();
    c.left = board.left_motor();
    c.right = board.right_motor();
    for (int y = kStripTop; y <= kStripBottom; ++y)
      for (int x = 0; x < 240; ++x) c.strip.push_back(board.display().pixel(x, y));
  }
  board.chip().clock().schedule_in(kObserveEvery, [this] { observe(); });
}

std::vector<DriveCycle> ImageRun::run_cycles(size_t count) {
  if (!observing_) {
    observing_ = true;
    board.chip().clock().schedule_in(kObserveEvery, [this] { observe(); });
  }
  // The boot takes about 400 ms and a cycle about 55 ms; the emulator is
  // asked once for the whole stretch, so that no stop falls inside a line.
  run_to(sim::ms_to_cycles(450) + count * sim::ms_to_cycles(60));
  std::vector<DriveCycle> done;
  for (const auto& c : cycles_)
    if (!c.text.empty() && done.size() < count) done.push_back(c);
  return done;
}

std::string trouble(const sim::RecordLog& r) {
  std::string s;
  for (const auto& f : r.faults) s += "fault at " + std::to_string(f.t) + " " + f.source + ": " + f.what + "\n";
  for (const auto& g : r.gaps) s += "gap at " + std::to_string(g.t) + " " + g.source + ": " + g.what + "\n";
  for (Cycles t : r.resets) s += "reset at " + std::to_string(t) + "\n";
  return s;
}

}  // namespace e2e
