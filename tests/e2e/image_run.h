// A firmware image of the target build running in the emulator on the
// simulated two-motor board, with what the tests look at: the record, the
// motor states, the status-line text in the firmware's `buffer`, and the
// drive thread's cycles as the SPI traffic of their status lines shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "emu/emulator.h"

namespace e2e {

using sim::Cycles;

// One cycle of the drive thread, seen from outside: its status line is a
// burst of SPI frames after a quiet pause of about 50 ms.
struct DriveCycle {
  Cycles first_frame = 0;  // start of the first frame of the status line
  Cycles last_frame = 0;   // start of its last frame
  size_t frames = 0;
  std::string text;        // the firmware's `buffer` after the line
  sim::MotorState left = sim::MotorState::Off, right = sim::MotorState::Off;  // after the line
  std::vector<uint16_t> strip;  // panel rows kStripTop..kStripBottom, all 240 columns, after the line
};

inline constexpr int kStripTop = 96;
inline constexpr int kStripBottom = 119;

class ImageRun {
 public:
  explicit ImageRun(const std::string& image_name = "trundor.elf");

  sim::Board board;
  sim::RecordLog log{board.chip().record()};
  sim::Emulator emu{board.chip()};

  void set_codes(std::function<uint16_t(Cycles)> an1, std::function<uint16_t(Cycles)> an5);
  void set_codes(uint16_t an1, uint16_t an5) {
    set_codes([an1](Cycles) { return an1; }, [an5](Cycles) { return an5; });
  }

  // Runs to time t; a failed test assertion if the emulator cannot go on.
  void run_to(Cycles t);

  // Runs until at least `count` status lines after the motor set-up have
  // been drawn and returns the first `count` of them (fewer if the image
  // draws fewer). Watches the cycles from the start: call it first.
  std::vector<DriveCycle> run_cycles(size_t count);

  // Time of the motor set-up: the first time a motor pin is driven.
  std::optional<Cycles> motor_setup_time() const;

  std::string buffer_text();

 private:
  void observe();

  std::vector<DriveCycle> cycles_;
  size_t scanned_ = 0;  // frames already sorted into cycles
  bool observing_ = false;
};

// Every fault, gap and reset of the record as text, for failure messages.
std::string trouble(const sim::RecordLog& r);

}  // namespace e2e
