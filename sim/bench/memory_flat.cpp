#include "bench/memory_flat.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"
#include "emu/emulator.h"

namespace sim::bench {

namespace {

constexpr Cycles kSlice = 5 * 40'000;  // 5 ms
constexpr double kGrowthGoal = 0.05;   // of the 1 min figure, from 1 to 60 min

// The process's resident memory now, in kB (VmRSS), or 0 where the system
// does not say.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace

void print_memory_flat(const std::string& image) {
  Board board;
  board.set_an1_code([](Cycles t) { return static_cast<uint16_t>(t / 40'000 % 1024); });
  board.set_an5_code([](Cycles t) { return static_cast<uint16_t>(1023 - t / 56'000 % 1024); });
  Emulator emu(board.chip());
  emu.load(image);
  const auto start = std::chrono::steady_clock::now();
  struct Mark {
    int minutes;
    long kb;
    uint64_t calls;
  };
  std::vector<Mark> marks;
  Cycles t = 0;
  for (int minutes : {1, 10, 60}) {
    for (const Cycles end = ms_to_cycles(60'000) * minutes; t < end;) {
      t += kSlice;
      const auto r = emu.run_until(t);
      if (!r.ok()) throw std::runtime_error("the image stopped: " + r.reason);
    }
    marks.push_back({minutes, resident_kb(), emu.calls().starts});
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("\nemulator memory over a long run (the image in 5 ms calls of run_until(), %.0f s wall)\n", wall);
  for (const Mark& m : marks)
    std::printf("  %2d min simulated, %7llu calls   resident %6.1f MB\n", m.minutes,
                static_cast<unsigned long long>(m.calls), static_cast<double>(m.kb) / 1024);
  const double growth = marks.front().kb > 0 ? static_cast<double>(marks.back().kb - marks.front().kb) /
                                                   static_cast<double>(marks.front().kb)
                                             : 0;
  std::printf("  from 1 to 60 min %+.1f %% (%+.0f bytes a call), goal within %.0f %%", 100 * growth,
              1024.0 * static_cast<double>(marks.back().kb - marks.front().kb) /
                  static_cast<double>(marks.back().calls - marks.front().calls),
              100 * kGrowthGoal);
  std::printf("  [%s]\n", marks.front().kb > 0 && growth <= kGrowthGoal ? "goal met" : "GOAL NOT MET");
}

}  // namespace sim::bench
