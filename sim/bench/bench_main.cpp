// trundor-bench: figures of the firmware image and of the simulator running
// it, against the project's goals.
//
//   trundor-bench IMAGE.elf [OTHER.elf]
//
// OTHER.elf: the same image from the other instruction set's build
// (MIPS32 or MIPS16e), whose flash is shown beside; cpu-bench.elf from
// IMAGE's folder gives the CPU-bound figures.
//
// - image: flash and RAM from the ELF's segments, plus the stack's
//   high-water mark after a run (RAM is painted before the run and read back);
// - speed: simulated time / wall time on the steady drive loop, and
//   instructions per wall second;
// - per cycle: from the deadline tick to each motor write, the status
//   line's duration and its ratio to the wire time of its SPI frames.
// Wall-clock figures are medians of a few runs on a shared machine.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"
#include "bench/cpu_bound.h"
#include "bench/display_fill.h"
#include "emu/emulator.h"
#include "bench/image_use.h"
#include "platform/sfr.h"

namespace {

using sim::Cycles;
using sim::ms_to_cycles;

constexpr uint32_t kFlashGoal = 16 * 1024;
constexpr uint32_t kRamGoal = 2 * 1024;
constexpr double kSpeedGoal = 10.0;
constexpr uint32_t kRamTop = 0x80008000;  // kseg0 end of the 32 KB RAM

double us(Cycles c) { return static_cast<double>(c) / 40.0; }

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One run of the image: boot, then the drive loop with inputs that swing
// across the thresholds, so that the motor pins change in many cycles.
struct DriveRun {
  sim::Board board;
  sim::RecordLog record{board.chip().record()};
  sim::Emulator emu{board.chip()};
  std::vector<Cycles> ticks;

  explicit DriveRun(const std::string& image) {
    emu.load(image);
    auto square = [](Cycles t) { return static_cast<uint16_t>((t / ms_to_cycles(200)) % 2 ? 1023 : 0); };
    board.set_an1_code(square);
    board.set_an5_code([square](Cycles t) { return square(t + ms_to_cycles(100)); });
    board.chip().intc().on_event([this](int irq) {
      if (irq == sim::irq::kTimer5) ticks.push_back(board.chip().clock().now());
    });
  }
  void run_to(Cycles t) {
    const auto r = emu.run_until(t);
    if (!r.ok()) throw std::runtime_error("the image stopped: " + r.reason);
  }
};

struct Speed {
  double ratio;
  double instructions_per_s;
};

Speed measure_speed(const std::string& image, Cycles boot, Cycles span) {
  DriveRun run(image);
  run.run_to(boot);
  const uint64_t before = run.emu.instructions();
  const auto start = std::chrono::steady_clock::now();
  run.run_to(boot + span);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {static_cast<double>(span) / sim::kSysclkHz / wall, static_cast<double>(run.emu.instructions() - before) / wall};
}

// The last tick at or before t: the one that let the thread's pause end.
std::optional<Cycles> tick_before(const std::vector<Cycles>& ticks, Cycles t) {
  auto it = std::upper_bound(ticks.begin(), ticks.end(), t);
  if (it == ticks.begin()) return std::nullopt;
  return *(it - 1);
}

void print_goal(bool met) { std::printf("  [%s]\n", met ? "goal met" : "GOAL NOT MET"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: trundor-bench IMAGE.elf [OTHER.elf]\n");
    return 2;
  }
  const std::string image = argv[1];
  try {
    const sim::bench::ImageUse use = sim::bench::image_use(image);
    const bool other_build = argc == 3;
    const sim::bench::ImageUse other = other_build ? sim::bench::image_use(argv[2]) : sim::bench::ImageUse{};

    // One long run for the per-cycle figures and the stack.
    DriveRun run(image);
    const Cycles end = ms_to_cycles(4000);
    run.run_to(end);
    const sim::RecordLog& record = run.record;
    if (!record.faults.empty() || !record.resets.empty())
      throw std::runtime_error("the image faulted: " + (record.faults.empty() ? "reset" : record.faults[0].what));

    // Motor writes: the last pin change of each motor operation, taken
    // where the pins changed (the code path is the same when they do not).
    // A change of direction is two pin changes (the old pin low, then the
    // new one high): the write is done at the last change after the tick.
    std::map<Cycles, Cycles> left_done, right_done;  // deadline tick -> last change
    Cycles setup = 0;
    for (const auto& e : record.pins) {
      using sim::Signal;
      const auto& b = run.board;
      const bool left = e.pin == b.trace_of(Signal::LeftForward) || e.pin == b.trace_of(Signal::LeftBack);
      const bool right = e.pin == b.trace_of(Signal::RightForward) || e.pin == b.trace_of(Signal::RightBack);
      if (!(left || right) || !e.output) continue;
      if (setup == 0) setup = e.t;
      if (e.t < setup + ms_to_cycles(1)) continue;  // the set-up itself
      if (const auto tick = tick_before(run.ticks, e.t)) {
        Cycles& done = (left ? left_done : right_done)[*tick];
        done = std::max(done, e.t);
      }
    }
    std::vector<double> left_us, right_us;
    for (const auto& [tick, t] : left_done) left_us.push_back(us(t - tick));
    for (const auto& [tick, t] : right_done) right_us.push_back(us(t - tick));

    // Status lines: bursts of SPI frames after the motor set-up.
    uint32_t brg = 0;
    run.board.chip().bus().read(sfr::physical(sfr::address::SPI1BRG), 4, brg);
    const Cycles bit_cycles = 2 * (static_cast<Cycles>(brg) + 1);
    std::vector<double> line_us, wire_us, ratio;
    std::vector<size_t> line_frames;
    Cycles first = 0, last_end = 0, wire = 0;
    size_t frames = 0;
    auto close_line = [&] {
      if (frames == 0) return;
      line_us.push_back(us(last_end - first));
      wire_us.push_back(us(wire));
      ratio.push_back(static_cast<double>(last_end - first) / static_cast<double>(wire));
      line_frames.push_back(frames);
      frames = 0;
      wire = 0;
    };
    for (const auto& f : record.spi_frames) {
      if (f.t < setup) continue;
      if (frames > 0 && f.t - last_end > ms_to_cycles(10)) close_line();
      if (frames == 0) first = f.t;
      ++frames;
      wire += static_cast<Cycles>(f.bits) * bit_cycles;
      last_end = f.t + static_cast<Cycles>(f.bits) * bit_cycles;
    }
    close_line();
    line_us.pop_back();  // the last line may be cut by the end of the run
    wire_us.pop_back();
    ratio.pop_back();

    const auto low_water = run.emu.stack_low_water();
    const uint32_t stack = low_water ? kRamTop - *low_water : 0;

    std::printf("trundor-bench %s\n\n", image.c_str());
    std::printf("image\n");
    std::printf("  flash %6u bytes (program flash %u + boot flash %u) of %u", use.flash(), use.program_flash,
                use.boot_flash, kFlashGoal);
    print_goal(use.flash() <= kFlashGoal);
    if (other_build)
      std::printf("  flash %6u bytes as built for the other instruction set (%s)\n", other.flash(), argv[2]);
    std::printf("  RAM   %6u bytes (static data %u + stack high-water %u) of %u", use.ram + stack, use.ram, stack,
                kRamGoal);
    print_goal(use.ram + stack <= kRamGoal);

    std::printf("\nper cycle of the drive thread (%zu status lines, %zu + %zu motor operations that changed pins)\n",
                line_us.size(), left_us.size(), right_us.size());
    if (!left_us.empty())
      std::printf("  deadline tick to left motor write   %8.2f us (min %.2f, max %.2f)\n", median(left_us),
                  *std::min_element(left_us.begin(), left_us.end()), *std::max_element(left_us.begin(), left_us.end()));
    if (!right_us.empty())
      std::printf("  deadline tick to right motor write  %8.2f us (min %.2f, max %.2f)\n", median(right_us),
                  *std::min_element(right_us.begin(), right_us.end()),
                  *std::max_element(right_us.begin(), right_us.end()));
    if (!line_us.empty()) {
      std::printf("  status line                         %8.2f ms (min %.2f, max %.2f), %zu frames\n",
                  median(line_us) / 1000, *std::min_element(line_us.begin(), line_us.end()) / 1000,
                  *std::max_element(line_us.begin(), line_us.end()) / 1000, median(line_frames));
      std::printf("  SPI wire time of its frames         %8.2f ms at %.1f MHz: status line / wire time = %.2f\n",
                  median(wire_us) / 1000, 40.0 / static_cast<double>(bit_cycles), median(ratio));
    }

    // The screen clear of the bring-up: the driver's own pace for a fill.
    if (const auto fill = sim::bench::first_screen_fill(record, bit_cycles)) {
      std::printf("\nscreen fill at boot (76,800 pixel words)\n");
      std::printf("  %.2f ms, wire limit %.2f ms: %.0f %% of the wire's capacity, goal 80 %%", us(fill->took) / 1000,
                  us(fill->wire) / 1000, 100 * fill->efficiency());
      print_goal(fill->efficiency() >= 0.8);
    }

    // Each run is a fraction of a second: five of them, for a median that
    // one busy moment of the machine does not move.
    constexpr int kRuns = 5;
    std::vector<Speed> speeds;
    for (int i = 0; i < kRuns; ++i) speeds.push_back(measure_speed(image, ms_to_cycles(1000), ms_to_cycles(2000)));
    std::sort(speeds.begin(), speeds.end(), [](const Speed& a, const Speed& b) { return a.ratio < b.ratio; });
    const Speed& median_speed = speeds[kRuns / 2];
    std::printf("\nsimulator on the drive loop (2 s simulated after a 1 s boot, median of %d runs)\n", kRuns);
    std::printf("  speed %.2fx real time, %.1f M instructions per wall second, goal %.0fx", median_speed.ratio,
                median_speed.instructions_per_s / 1e6, kSpeedGoal);
    print_goal(median_speed.ratio >= kSpeedGoal);

    sim::bench::print_cpu_bound(std::filesystem::path(image).replace_filename("cpu-bench.elf").string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trundor-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
