// SPI1 as a master with the standard (one-word) transmit buffer in front of
// the shift register: SPI1CON, SPI1CON2, SPI1STAT, SPI1BUF and SPI1BRG.
// Frames of 8, 16 or 32 bits shift out most significant bit first at
// SCK = PBCLK / (2 * (SPI1BRG + 1)); SPITBE, SPITBF, SPIBUSY and SRMT follow
// from the real shift time of each frame on the clock. Each frame goes out
// on the SDO1 line as a word: announced when it starts shifting, and again
// when its last bit has left (or dropped, when SPI1 is switched off first).
// What listens at the far end (the display's protocol) is not SPI1's
// business.
//
// Firmware faults recorded here: a store into SPI1BUF while the transmit
// buffer is full (the word is lost), and a frame written while SPI1 is off
// (it goes nowhere) or while it is not an SPI mode 0 master with its data
// output on.
//
// Left out: the receive side beyond SPIRBF/SPIROV (the data input reads 0),
// the enhanced buffer and the audio mode (each a gap when asked for), framed
// and slave modes (a fault: not a mode 0 master), and the three interrupt
// sources, whose flags are never raised. SCK1 and SDO1 are driven idle-low
// while SPI1 is on; their bit-level activity is rebuilt from the frames
// for traces (trundor-sim's --spi-bits).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/bus.h"
#include "core/clock.h"
#include "core/record.h"
#include "core/wire.h"
#include "sfr.h"

namespace sim {

class Spi1 : public RegisterBlock, public EventOwner {
 public:
  static constexpr uint32_t kBase = sfr::physical(sfr::address::SPI1CON);
  static constexpr uint32_t kSize = 0x50;

  // SPI1CON
  static constexpr uint32_t kFrmen = 1u << 31;
  static constexpr uint32_t kEnhbuf = 1u << 16;
  static constexpr uint32_t kOn = 1u << 15;
  static constexpr uint32_t kDissdo = 1u << 12;
  static constexpr uint32_t kMode32 = 1u << 11;
  static constexpr uint32_t kMode16 = 1u << 10;
  static constexpr uint32_t kCke = 1u << 8;
  static constexpr uint32_t kCkp = 1u << 6;
  static constexpr uint32_t kMsten = 1u << 5;
  // SPI1STAT
  static constexpr uint32_t kSpibusy = 1u << 11;
  static constexpr uint32_t kSrmt = 1u << 7;
  static constexpr uint32_t kSpirov = 1u << 6;
  static constexpr uint32_t kSpirbe = 1u << 5;
  static constexpr uint32_t kSpitbe = 1u << 3;
  static constexpr uint32_t kSpitbf = 1u << 1;
  static constexpr uint32_t kSpirbf = 1u << 0;
  // SPI1CON2
  static constexpr uint32_t kAuden = 1u << 7;

  Spi1(Clock& clock, Record& record);
  const char* name() const override { return "SPI1"; }
  // SPI1STAT follows the buffer and the shifter, which change only when a
  // frame is written, SPI1CON or SPI1STAT is written, SPI1BUF is read, or a
  // frame's scheduled end comes.
  bool read_is_steady(uint32_t offset) const override { return offset == 0x10; }

  // Its two output lines: the clock, and the data line that carries the
  // frames. The chip routes them to pins.
  Wire& sck() { return sck_; }
  Wire& sdo() { return sdo_; }

  // Back to reset values: buffer empty, shifter idle, pins released.
  void reset();


  // Sends `count` frames of `value` as if each were stored into an empty
  // SPI1BUF at first_store + j * period (with the clock moved on by the
  // caller, and no clock event of its own): the emulator's fast path for a
  // loop that does just that (emu/word_loop_runner.h). False, with nothing
  // done, unless SPI1 is on and idle, a frame's shift ends no later than
  // the next store, the frames would add no fault or gap to the record, and
  // every listener on SDO1 takes the run whole (Wire::takes_run).
  bool send_run(uint32_t value, uint32_t count, Cycles first_store, Cycles period);
  // SYSCLK cycles one frame shifts for, in the present frame mode.
  Cycles frame_cycles() const { return Cycles(frame_bits()) * sck_period(); }

  // Test face.
  bool enabled() const { return con() & kOn; }
  bool busy() const { return shifting_ || tx_full_; }
  // PBCLK cycles per SCK period: 2 * (SPI1BRG + 1).
  Cycles sck_period() const;

  // Snapshots; a frame's end is made again from its tag.
  struct State {
    std::vector<uint32_t> registers;
    Level sck, sdo;
    bool tx_full;
    uint32_t tx_word;
    bool shifting;
    Word current;
    Clock::Handle end_event;
    bool rx_full, mode_fault_reported;
  };
  State save() const;
  void restore(const State& s);
  std::function<void()> remake(const EventTag&) override { return [this] { frame_done(); }; }

 private:
  uint32_t con() const { return con_->value; }
  int frame_bits() const;
  bool mode0_master() const;
  uint32_t read_status() const;
  uint32_t read_buffer();
  void write_buffer(uint32_t value);
  void con_written(uint32_t before);
  void start_frame(uint32_t value);
  void frame_done();
  void abort();
  void update_pins();
  Word word(Word::Phase phase) const { return Word{phase, current_.start, current_.bits, current_.value}; }
  // A misconfiguration fault is recorded once until SPI1CON changes.
  void mode_fault(const char* what);

  Clock& clock_;
  Record& record_;
  Reg* con_ = nullptr;
  Reg* stat_ = nullptr;
  Reg* brg_ = nullptr;
  Reg* con2_ = nullptr;

  Wire sck_{"SCK1"};
  Wire sdo_{"SDO1"};
  bool tx_full_ = false;
  uint32_t tx_word_ = 0;
  bool shifting_ = false;
  Word current_{};
  Clock::Handle end_event_ = 0;
  bool rx_full_ = false;
  bool mode_fault_reported_ = false;
  uint16_t owner_id_;
};

}  // namespace sim
