#include "board/board.h"

#include <array>
#include <string>

namespace sim {

namespace {

// The wiring: which pin of the chip each line of the board is.
//
//   pin    line
//   RA1    AN1: analog input 1
//   RB3    AN5: analog input 2
//   RA2    left motor, forward     RA3   left motor, back
//   RB13   right motor, forward    RB10  right motor, back
//   RB0    display DC              RB1   display CS
//   RB2    display RST (pulled up on the module)
//   RB11   display data (SDO1, where the firmware routes it through PPS)
//   RB14   display clock (SCK1)
//   RB8    serial terminal to chip (the firmware's U2RX, through U2RXR)
//   RB9    chip to serial terminal (the firmware's U2TX, through RPB9R)
struct Wiring {
  Signal signal;
  Pin pin;
};
constexpr std::array<Wiring, 13> kWiring = {{
    {Signal::Input1, Pin::RA1},
    {Signal::Input2, Pin::RB3},
    {Signal::LeftForward, Pin::RA2},
    {Signal::LeftBack, Pin::RA3},
    {Signal::RightForward, Pin::RB13},
    {Signal::RightBack, Pin::RB10},
    {Signal::DisplayDc, Pin::RB0},
    {Signal::DisplayCs, Pin::RB1},
    {Signal::DisplayRst, Pin::RB2},
    {Signal::DisplayData, Pin::RB11},
    {Signal::DisplayClock, Pin::RB14},
    {Signal::SerialToChip, Pin::RB8},
    {Signal::SerialFromChip, Pin::RB9},
}};

}  // namespace

Pin Board::pin_of(Signal s) {
  for (const Wiring& w : kWiring)
    if (w.signal == s) return w.pin;
  return Pin::RA0;  // every signal is in the table
}

TraceId Board::trace_of(Signal s) const { return chip_.ports().trace_of(pin_of(s)); }

const std::vector<Signal>& Board::traced_signals() {
  static const std::vector<Signal> signals = {
      Signal::Input1,    Signal::LeftForward, Signal::LeftBack,  Signal::DisplayDc,   Signal::DisplayCs,
      Signal::DisplayRst, Signal::Input2,     Signal::RightBack, Signal::DisplayData, Signal::RightForward,
  };
  return signals;
}

const std::vector<Board::Motor>& Board::motors() {
  static const std::vector<Motor> motors = {{"left_motor", Signal::LeftForward, Signal::LeftBack},
                                            {"right_motor", Signal::RightForward, Signal::RightBack}};
  return motors;
}

Board::Board()
    : display_(chip_.clock(), chip_.record()),
      terminal_(chip_.clock()),
      left_(chip_.pin(pin_of(Signal::LeftForward)), chip_.pin(pin_of(Signal::LeftBack))),
      right_(chip_.pin(pin_of(Signal::RightForward)), chip_.pin(pin_of(Signal::RightBack))) {
  chip_.adc().set_reference(kAnalogScale.full_scale_volts);

  // The display module on SPI1. The SPI log records each frame as it
  // starts, with the DC and CS lines as they are then.
  Wire& dc = chip_.pin(pin_of(Signal::DisplayDc));
  Wire& cs = chip_.pin(pin_of(Signal::DisplayCs));
  const Pin rst = pin_of(Signal::DisplayRst);
  display_.connect({chip_.pin(pin_of(Signal::DisplayData)), cs, dc, chip_.pin(rst), chip_.pin_input(rst)});
  chip_.spi1().sdo().on_word(
      [this, &dc, &cs](const Word& w) {
        if (w.phase == Word::Phase::Started) chip_.record().spi_frame({w.start, dc.high(), cs.high(), w.bits, w.value});
      },
      {[](const WordRun&) { return true; },
       [this, &dc, &cs](const WordRun& r) {
         // DC and CS stay as they are while a run shifts out.
         chip_.record().spi_frame_run({r.first.start, dc.high(), cs.high(), r.first.bits, r.first.value}, r.count,
                                   r.period);
       }});

  // The serial terminal, set to the format UART2 uses.
  terminal_.connect({chip_.pin_input(pin_of(Signal::SerialToChip)), chip_.pin(pin_of(Signal::SerialFromChip)),
                     [this] { return chip_.uart2().format(); }});

  // A software reset of the chip does not reach the parts; power does.
  chip_.on_reset([this, rst](ResetKind kind) {
    if (kind != ResetKind::PowerOn) return;
    display_.power_on(chip_.pin(rst).high());
    terminal_.power_on();
  });
  display_.power_on(chip_.pin(rst).high());
}

void Board::power_on() { chip_.power_on(); }

void Board::unplug_display() {
  display_.unplug();
  chip_.record().note(chip_.clock().now(), "injected", "display module unplugged: nothing on its lines");
}

void Board::stick_converter(uint16_t code) {
  chip_.adc().stick_at(code);
  chip_.record().note(chip_.clock().now(), "injected", "converter stuck: every conversion gives " + std::to_string(code));
}

void Board::hold_uart_receive_buffer() {
  chip_.uart2().hold_receive_buffer(true);
  chip_.record().note(chip_.clock().now(), "injected", "UART2's receiver never frees its buffer");
}

void Board::finish() { display_.flush_notes(); }

void Board::set_an1(std::function<double(Cycles)> volts) {
  chip_.set_analog_input(pin_of(Signal::Input1), std::move(volts));
}
void Board::set_an5(std::function<double(Cycles)> volts) {
  chip_.set_analog_input(pin_of(Signal::Input2), std::move(volts));
}
void Board::set_an1_code(std::function<uint16_t(Cycles)> code) {
  set_an1([code = std::move(code)](Cycles t) { return kAnalogScale.volts(code(t)); });
}
void Board::set_an5_code(std::function<uint16_t(Cycles)> code) {
  set_an5([code = std::move(code)](Cycles t) { return kAnalogScale.volts(code(t)); });
}

}  // namespace sim
