/*
 * Finds which display rows changed since the last look by comparing them with a copy kept here,
 * and packs rows into a binary message. update() brings the copy up to date as it goes, so a
 * change is reported once.
 */
#include "web/panel_mirror.h"

namespace sim::web {

int PanelRows::count() const { return static_cast<int>(pixels.size() / PanelMirror::kWidth); }

std::vector<PanelRows> PanelMirror::update(const DisplayController& display) {
  std::vector<PanelRows> runs;
  // Spares the pixel-by-pixel comparison when the display's counter and settings stand as before;
  // looked_ keeps the first call from leaving here.
  if (looked_ && display.pixels_written() == pixels_written_ && display.showing() == showing_ &&
      display.madctl() == madctl_)
    return runs;
  looked_ = true;
  pixels_written_ = display.pixels_written();
  showing_ = display.showing();
  madctl_ = display.madctl();

  uint16_t row[kWidth];
  for (int y = 0; y < kHeight; y++) {
    uint16_t* mirror = &pixels_[size_t(y) * kWidth];
    bool differs = false;
    for (int x = 0; x < kWidth; x++) {
      row[x] = display.pixel(x, y);
      differs = differs || row[x] != mirror[x];
    }
    if (!differs) continue;
    std::copy(row, row + kWidth, mirror);
    // Neighbouring rows share a run: changes in rows 3, 4 and 7 give a run of two rows and a run
    // of one.
    if (runs.empty() || runs.back().first + runs.back().count() != y) runs.push_back({y, {}});
    runs.back().pixels.insert(runs.back().pixels.end(), row, row + kWidth);
  }
  return runs;
}

std::vector<PanelRows> PanelMirror::all() const { return {{0, pixels_}}; }

void PanelMirror::apply(const std::vector<PanelRows>& rows) {
  for (const PanelRows& r : rows) std::copy(r.pixels.begin(), r.pixels.end(), pixels_.begin() + size_t(r.first) * kWidth);
}

std::string panel_message(const std::vector<PanelRows>& rows) {
  std::string m = "P";
  // Low byte first: 0x1234 goes out as 34 12.
  auto u16 = [&m](unsigned v) {
    m += static_cast<char>(v & 0xFF);
    m += static_cast<char>(v >> 8);
  };
  for (const PanelRows& r : rows) {
    u16(r.first);
    u16(r.count());
    for (uint16_t p : r.pixels) u16(p);
  }
  return m;
}

}  // namespace sim::web
