// The DMA controller: DMACON, DMASTAT, DMAADDR and channel 1 with all its
// registers. A channel started by an interrupt event (CHSIRQ with SIRQEN)
// or by CFORCE moves one cell of CSIZ bytes per start, byte by byte over the
// chip's bus at physical addresses; it keeps its source, destination and
// cell pointers, sets its event flags (half and done for source and
// destination, cell done, block done, abort, address error) and clears CHEN
// at block end unless CHAEN is set.
//
// Left out: channels 0, 2 and 3 (their registers read as gaps), the CRC
// engine, channel chaining, priorities between channels and suspend timing.
// A cell takes no simulated time beyond a short fixed start latency, so
// CHBUSY simply follows CHEN.
#pragma once

#include <cstdint>
#include <functional>

#include "chip/intc.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/record.h"
#include "sfr.h"

namespace sim {

class Dma : public RegisterBlock, public EventOwner {
 public:
  static constexpr uint32_t kBase = sfr::physical(sfr::address::DMACON);
  static constexpr uint32_t kSize = 0x360;  // controller registers and four channel blocks
  // Cycles between a start event and the cell it starts.
  static constexpr Cycles kStartLatency = 3;

  // DMACON
  static constexpr uint32_t kOn = 1u << 15;
  static constexpr uint32_t kSuspend = 1u << 12;
  static constexpr uint32_t kDmaBusy = 1u << 11;
  // DCH1CON
  static constexpr uint32_t kChBusy = 1u << 15;
  static constexpr uint32_t kChEn = 1u << 7;
  static constexpr uint32_t kChAen = 1u << 4;
  static constexpr uint32_t kChEdet = 1u << 2;
  // DCH1ECON
  static constexpr uint32_t kCForce = 1u << 7;
  static constexpr uint32_t kCAbort = 1u << 6;
  static constexpr uint32_t kPatEn = 1u << 5;
  static constexpr uint32_t kSirqEn = 1u << 4;
  static constexpr uint32_t kAirqEn = 1u << 3;
  // DCH1INT flags (the enables sit 16 bits higher)
  static constexpr uint32_t kSourceDone = 1u << 7;   // CHSDIF
  static constexpr uint32_t kSourceHalf = 1u << 6;   // CHSHIF
  static constexpr uint32_t kDestDone = 1u << 5;     // CHDDIF
  static constexpr uint32_t kDestHalf = 1u << 4;     // CHDHIF
  static constexpr uint32_t kBlockDone = 1u << 3;    // CHBCIF
  static constexpr uint32_t kCellDone = 1u << 2;     // CHCCIF
  static constexpr uint32_t kAborted = 1u << 1;      // CHTAIF
  static constexpr uint32_t kAddressError = 1u << 0; // CHERIF

  Dma(Clock& clock, Record& record, Bus& bus, InterruptController& intc);
  const char* name() const override { return "DMA"; }
  // DCH1INT: its flags are set by the channel's cells and aborts, which
  // run in clock events or on a write (CFORCE, an interrupt flag forced),
  // and cleared by writes.
  static constexpr uint32_t kChannel1Int = 0x140;
  bool read_is_steady(uint32_t offset) const override { return offset == kChannel1Int; }

  // Every interrupt event reaches the channel's start and abort triggers,
  // enabled in IEC or not: the channel listens to the interrupt controller
  // from construction, and tells it which sources it needs every event of.
  void interrupt_event(int irq);

  void reset();

  // Snapshots; a cell about to run is made again from its tag.
  struct State {
    std::vector<uint32_t> registers;
    uint32_t source_ptr, dest_ptr, cell_ptr, block_moved;
    bool cell_scheduled, in_cell, event_latched;
    Clock::Handle cell_event;
    int watched_start, watched_abort;
  };
  State save() const {
    return {save_registers(), source_ptr_, dest_ptr_,     cell_ptr_,  block_moved_,   cell_scheduled_,
            in_cell_,         event_latched_, cell_event_, watched_start_, watched_abort_};
  }
  void restore(const State& s);
  std::function<void()> remake(const EventTag&) override { return [this] { run_cell(); }; }

  // Test face.
  bool channel_enabled() const { return con_->value & kChEn; }
  uint32_t channel_flags() const { return int_->value & 0xFF; }

 private:
  uint32_t size_of(const Reg* r) const;  // a size register, 0 meaning 65536
  bool may_start() const;
  void request_cell();
  void run_cell();
  // Ends the block: pointers back to 0, CHBCIF, CHEN cleared unless CHAEN.
  void finish_block();
  void abort_channel(uint32_t flag);
  void set_flags(uint32_t flags);
  void update();
  void watch_triggers();

  Clock& clock_;
  Record& record_;
  Bus& bus_;
  InterruptController& intc_;
  Reg* dmacon_ = nullptr;
  Reg* dmaaddr_ = nullptr;
  Reg* con_ = nullptr;
  Reg* econ_ = nullptr;
  Reg* int_ = nullptr;
  Reg* ssa_ = nullptr;
  Reg* dsa_ = nullptr;
  Reg* ssiz_ = nullptr;
  Reg* dsiz_ = nullptr;
  Reg* csiz_ = nullptr;
  Reg* dat_ = nullptr;

  uint32_t source_ptr_ = 0;
  uint32_t dest_ptr_ = 0;
  uint32_t cell_ptr_ = 0;
  uint32_t block_moved_ = 0;
  bool cell_scheduled_ = false;
  bool in_cell_ = false;
  bool event_latched_ = false;  // a start that came while a cell was under way
  Clock::Handle cell_event_ = 0;
  int watched_start_ = -1;
  int watched_abort_ = -1;
  uint16_t owner_id_;
};

}  // namespace sim
