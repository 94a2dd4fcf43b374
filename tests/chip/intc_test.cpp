/*
 * Checks how the interrupt controller chooses among raised sources and what raising, taking and
 * clearing do to its flags. Priorities and enables go in through the registers, sources are raised
 * directly on the controller, and the chip is then asked for its request. No CPU runs, so a test
 * that wants an interrupt taken calls interrupt_entered itself.
 */
#include <vector>

#include "chip_fixture.h"

namespace sim::test {
namespace {

namespace a = sfr::address;

struct Source {
  int irq;
  int priority;
  int subpriority;
  bool enabled;
};

struct RequestCase {
  const char* what;
  std::vector<Source> pending;
  bool multi_vector;
  std::optional<std::pair<int, int>> expected;  // vector, priority
};

using InterruptControllerTest = ChipTest;

TEST_F(InterruptControllerTest, PicksTheRequestByPriorityThenSubpriorityThenVector) {
  // In the full tie the higher vector is listed first, so the order of raising cannot be what
  // decides. Single-vector mode still reports the winner's priority, 3, but with vector 0.
  const std::vector<RequestCase> cases = {
      {"Timer5 at priority 2", {{24, 2, 0, true}}, true, std::pair{20, 2}},
      {"nothing pending", {}, true, std::nullopt},
      {"flag without enable", {{24, 2, 0, false}}, true, std::nullopt},
      {"priority 0 disables the source", {{24, 0, 3, true}}, true, std::nullopt},
      {"higher priority wins", {{24, 2, 3, true}, {28, 3, 0, true}}, true, std::pair{23, 3}},
      {"same priority: higher subpriority", {{24, 4, 1, true}, {28, 4, 2, true}}, true, std::pair{23, 4}},
      {"full tie: lower vector", {{28, 5, 1, true}, {24, 5, 1, true}}, true, std::pair{20, 5}},
      {"second word of flags", {{61, 6, 0, true}, {24, 2, 0, true}}, true, std::pair{41, 6}},
      {"only the second word", {{61, 6, 0, true}}, true, std::pair{41, 6}},
      {"second word: flag without enable", {{61, 6, 0, false}}, true, std::nullopt},
      {"one of three SPI1 flags", {{38, 1, 0, true}}, true, std::pair{31, 1}},
      {"single-vector mode: vector 0", {{28, 3, 0, true}, {24, 2, 0, true}}, false, std::pair{0, 3}},
  };
  for (const RequestCase& c : cases) {
    // Drops the flags, enables and priorities of the case before; the SET writes below would only
    // add to them.
    chip.power_on();
    write(a::INTCON, c.multi_vector ? 1u << 12 : 0);
    for (const Source& s : c.pending) {
      const int vector = vector_of_irq(s.irq);
      // Four vectors share a register, one byte each, and the SET register lies 8 above it. Vector
      // 23 at priority 3 goes to IPC5, byte 3, as 0x0C000000.
      const uint32_t ipc = a::IPC0 + 0x10 * static_cast<uint32_t>(vector / 4);
      write(ipc + 8, static_cast<uint32_t>(s.priority << 2 | s.subpriority) << (8 * (vector % 4)));
      if (s.enabled) write((s.irq < 32 ? a::IEC0SET : a::IEC1SET), 1u << (s.irq % 32));
      chip.intc().raise(s.irq);
    }
    const auto r = chip.interrupt_request();
    if (!c.expected) {
      EXPECT_FALSE(r.has_value()) << c.what;
      // There is no request to look into, and reading an empty optional below would be undefined.
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(std::pair(r->vector, r->priority), *c.expected) << c.what;
  }
}

TEST_F(InterruptControllerTest, OnlySoftwareClearsAFlag) {
  write(a::INTCONSET, 1u << 12);
  write(a::IPC5SET, 0x08);
  write(a::IEC0SET, 1u << 24);
  chip.intc().raise(irq::kTimer5);
  EXPECT_EQ(read(a::IFS0), 1u << 24);
  chip.interrupt_entered(*chip.interrupt_request());
  // Entering the interrupt leaves its priority in bits 8 and up and its vector in the low bits.
  EXPECT_EQ(read(a::INTSTAT), (2u << 8) | 20u);
  EXPECT_TRUE(chip.interrupt_request().has_value());  // taking it does not clear it
  write(a::IFS0CLR, 1u << 24);
  EXPECT_FALSE(chip.interrupt_request().has_value());
}

TEST_F(InterruptControllerTest, EveryRaiseReachesTheEventListenersEnabledOrNot) {
  std::vector<int> heard;
  chip.intc().on_event([&](int irq) { heard.push_back(irq); });
  chip.intc().raise(irq::kUart2Tx);
  // Listeners hear events, not changes of the flag; a DMA channel started by UART2 needs each one.
  chip.intc().raise(irq::kUart2Tx);  // already set: still an event
  EXPECT_EQ(heard, (std::vector<int>{55, 55}));
  EXPECT_TRUE(chip.intc().flag(irq::kUart2Tx));
}

}  // namespace
}  // namespace sim::test
