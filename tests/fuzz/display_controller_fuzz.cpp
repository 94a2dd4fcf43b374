// The display controller model fed through its wires, as the board wires
// it: arbitrary SPI frames (8, 16 or 32 bits, as SPI1 sends them; started,
// finished or dropped, in any order), CS, DC and RST changes and waits,
// decoded from the input. Whatever comes, the model must not touch memory
// outside its frame memory (the sanitizers) and must keep what it puts into
// the record to short lines.
#include <cstdint>
#include <string>

#include "chip/sysclk.h"
#include "core/clock.h"
#include "core/record.h"
#include "core/wire.h"
#include "fuzz_check.h"
#include "parts/display_controller.h"

namespace {

// A message longer than this is not one line a person reads.
constexpr size_t kLongestText = 200;

class ShortLines : public sim::RecordSink {
 public:
  void fault(const sim::Note& n) override { check(n); }
  void gap(const sim::Note& n) override { check(n); }
  void note(const sim::Note& n) override { check(n); }

 private:
  static void check(const sim::Note& n) {
    FUZZ_CHECK(n.what.size() <= kLongestText && n.what.find('\n') == std::string::npos,
               n.what.substr(0, kLongestText) + "... (" + std::to_string(n.what.size()) + " characters)");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Clock clock{sim::kSysclkHz};
  sim::Record record;
  ShortLines lines;
  record.attach(lines);
  sim::Wire sdi{"SDI"}, cs{"CS"}, dc{"DC"}, rst{"RST"}, rst_pull{"RST"};
  sim::DisplayController display(clock, record);
  display.connect({sdi, cs, dc, rst, rst_pull});
  cs.set(sim::driven_level(true));
  rst.set(sim::driven_level(true));
  clock.advance_to(clock.cycles_in_us(6000));  // past the power-on wait: commands count from the start

  size_t next = 0;
  auto u8 = [&] { return next < size ? data[next++] : uint8_t{0}; };
  while (next < size) {
    const uint8_t op = u8();
    switch (op & 7) {
      case 0: cs.set(sim::driven_level(op & 8)); break;
      case 1: dc.set(sim::driven_level(op & 8)); break;
      case 2: rst.set(op & 8 ? sim::driven_level(op & 16) : sim::kReleased); break;
      case 3: clock.advance_to(clock.now() + clock.cycles_in_us(uint64_t(u8()) << (op >> 4))); break;
      default: {
        // A frame of 8, 16 or 32 bits, its value in as many bytes; 4 is a
        // whole frame, 5 only its end, 6 only its start, 7 a start given up.
        static constexpr uint8_t kBits[] = {8, 16, 32};
        const uint8_t bits = kBits[(op >> 3) % 3];
        uint32_t value = 0;
        for (int i = 0; i < bits / 8; ++i) value = value << 8 | u8();
        const sim::Cycles t = clock.now();
        if ((op & 7) != 5) sdi.send({sim::Word::Phase::Started, t, bits, value});
        if ((op & 7) != 6) {
          const auto end = (op & 7) == 7 ? sim::Word::Phase::Dropped : sim::Word::Phase::Done;
          sdi.send({end, t, bits, value});
        }
        break;
      }
    }
  }
  display.flush_notes();
  FUZZ_CHECK(!display.state_summary().empty(), "summary");
  record.detach(lines);
  return 0;
}
