#include "core/record.h"

namespace sim {

void Record::gap(Cycles t, std::string source, std::string what) {
  for (const Note& g : gaps)
    if (g.source == source && g.what == what) return;
  gaps.push_back({t, std::move(source), std::move(what)});
}

void Record::clear() {
  pins.clear();
  spi_frames.clear();
  uart_bytes.clear();
  faults.clear();
  gaps.clear();
  notes.clear();
  resets.clear();
}

}  // namespace sim
