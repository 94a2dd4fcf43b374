// The bit-level view of the display link for a trace: SCK and SDO rebuilt
// from the recorded SPI frames (SPI mode 0, most significant bit first:
// SDO changes as SCK falls, SCK rises in the middle of each bit), with CS,
// DC and RST from the pin record, so that a protocol analyser decodes the
// traffic from the VCD. Nothing is kept per bit: the changes are made one
// at a time as the trace writer asks for them.
#pragma once

#include <vector>

#include "core/record.h"
#include "chip/spi1.h"
#include "cli/vcd_writer.h"

namespace sim::cli {

class SpiBitSignals : public VcdExtraSignals {
 public:
  // `sck` gives the SCK period in force from each time on
  // (Spi1::sck_history()); `cs`, `dc` and `rst` are the display's lines.
  SpiBitSignals(const RecordLog& record, std::vector<Spi1::SckSetting> sck, TraceId cs, TraceId dc, TraceId rst);

  std::vector<Signal> signals() const override;
  bool next(VcdChange& change) override;

 private:
  enum Index : size_t { kSck, kSdo, kCs, kDc, kRst };
  bool next_bit_change(VcdChange& change);  // SCK and SDO
  bool next_pin_change(VcdChange& change);  // CS, DC, RST
  Cycles period_at(Cycles t) const;

  const RecordLog& record_;
  std::vector<Spi1::SckSetting> sck_;
  TraceId cs_, dc_, rst_;
  // The frame being played out and how far.
  size_t frame_ = 0;
  int edge_ = 0;
  size_t pin_ = 0;
  bool have_bit_ = false, have_pin_ = false;
  VcdChange bit_{}, pin_change_{};
};

}  // namespace sim::cli
