// A probe image of the target build running on the simulated board, with
// access to its globals by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "emu/emulator.h"

namespace e2e {

inline std::string image_path(const std::string& name) { return std::string(TRUNDOR_TARGET_DIR) + "/" + name; }

struct ProbeRun {
  sim::Board board;
  sim::RecordLog log{board.chip().record()};
  sim::Emulator emu{board.chip()};

  explicit ProbeRun(const std::string& image) { emu.load(image_path(image)); }

  uint32_t address_of(const std::string& name) const {
    const auto a = emu.symbol(name);
    if (!a) throw std::runtime_error("no symbol " + name);
    return *a;
  }
  std::vector<uint32_t> words(const std::string& name, size_t n) const {
    const std::vector<uint8_t> bytes = emu.read_memory(address_of(name), 4 * n);
    std::vector<uint32_t> w(n);
    std::memcpy(w.data(), bytes.data(), 4 * n);
    return w;
  }
  uint32_t word(const std::string& name) const { return words(name, 1)[0]; }

  void run_for_us(uint64_t us) {
    const auto result = emu.run_until(emu.now() + us * 40);
    ASSERT_TRUE(result.ok()) << result.reason;
  }
};

}  // namespace e2e
