#include "chip/pic32mx250.h"

#include "sfr.h"

namespace sim {

namespace {
// The models' bases come from the one register table.
constexpr uint32_t phys(uint32_t kseg1) { return sfr::physical(kseg1); }
static_assert(Ports::kBase == phys(sfr::address::ANSELA));
static_assert(Ports::kBase + 0x100 == phys(sfr::address::ANSELB));
static_assert(Pps::kInputBase + 0x58 == phys(sfr::address::U2RXR));
static_assert(Pps::kOutputBase + 0x58 == phys(sfr::address::RPB11R));
static_assert(InterruptController::kBase == phys(sfr::address::INTCON));
static_assert(Timer5::kBase == phys(sfr::address::T5CON));
static_assert(Adc::kBase == phys(sfr::address::AD1CON1));
static_assert(BusMatrix::kBase == phys(sfr::address::BMXCON));
static_assert(SystemControl::kBase == phys(sfr::address::CFGCON));
static_assert(SystemControl::kBase + 0x410 == phys(sfr::address::RSWRST));
static_assert(Uart2::kBase == phys(sfr::address::U2MODE));
static_assert(Dma::kBase + 0x120 == phys(sfr::address::DCH1CON));
}  // namespace

Pic32mx250::Pic32mx250()
    : clock_(kSysclkHz),
      bus_(clock_, record_),
      system_(clock_, record_),
      pps_(clock_, record_, system_),
      ports_(clock_, record_, pps_),
      timer5_(clock_, record_, intc_),
      core_timer_(clock_, intc_),
      adc_(clock_, record_, intc_),
      uart2_(clock_, record_),
      dma_(clock_, record_, bus_),
      spi1_(clock_, record_) {
  for (const memory::Region& sector : memory::kSfrSectors) bus_.add_unmodelled(sector.physical, sector.size);
  bus_.attach(Ports::kBase, Ports::kSize, ports_);
  bus_.attach(Pps::kInputBase, Pps::kSize, pps_);
  bus_.attach(InterruptController::kBase, InterruptController::kSize, intc_);
  bus_.attach(Timer5::kBase, Timer5::kSize, timer5_);
  bus_.attach(Adc::kBase, Adc::kSize, adc_);
  bus_.attach(BusMatrix::kBase, BusMatrix::kSize, bus_matrix_);
  bus_.attach(SystemControl::kBase, SystemControl::kSize, system_);
  bus_.attach(Uart2::kBase, Uart2::kSize, uart2_);
  bus_.attach(Dma::kBase, Dma::kSize, dma_);
  for (MemoryPort* m : {&ram_, &flash_, &boot_flash_}) bus_.attach(m->physical(), m->size(), *m);
  // UART2's and the DMA's events set their flags; every event also reaches
  // the DMA's start and abort triggers. U2TX goes to the pins PPS gives it.
  uart2_.raise_interrupt = [this](int irq) { intc_.raise(irq); };
  uart2_.drive_tx = [this](std::optional<bool> level) { ports_.set_function_output(OutputFunction::U2TX, level); };
  dma_.raise_interrupt = [this](int irq) { intc_.raise(irq); };
  dma_.watch_event = [this](int irq, bool wanted) { intc_.want_every_event(irq, wanted); };
  intc_.on_event([this](int irq) { dma_.interrupt_event(irq); });
  spi1_.attach_to(*this);  // bus, resets, select lines and SCK1/SDO1 pins
  power_on();
}

void Pic32mx250::reset_models() {
  intc_.reset();
  pps_.reset();
  ports_.reset();
  timer5_.reset();
  adc_.reset();
  bus_matrix_.reset();
  uart2_.reset();
  dma_.reset();
}

void Pic32mx250::power_on() {
  clock_.reset();
  system_.power_on();
  reset_models();
  core_timer_.reset();
  // A fresh record that starts with the state of every pin.
  record_.clear();
  ports_.power_on();
  for (auto& l : reset_listeners_) l(ResetKind::PowerOn);
}

void Pic32mx250::software_reset() {
  system_.software_reset();
  reset_models();
  record_.resets.push_back(clock_.now());
  for (auto& l : reset_listeners_) l(ResetKind::Software);
}

bool Pic32mx250::perform_requested_reset() {
  software_reset();
  return true;
}

}  // namespace sim
