// The firmware's status-line text: it lives in the image's global `buffer`
// (60 chars, zero-terminated); reading it through the symbol table shows
// what the panel shows without decoding pixels. An image without the
// symbol, or whose symbol does not lie in the chip's memories, has no
// status text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class Emulator;

class StatusText {
 public:
  static constexpr size_t kLength = 60;

  // After the image is loaded.
  explicit StatusText(const Emulator& emu);
  // The text now, unprintable bytes as '?'; nullopt for an image without one.
  std::optional<std::string> read() const;

 private:
  const Emulator& emu_;
  std::optional<uint32_t> address_;
};

}  // namespace sim
