// The CPU around the simulated chip: Unicorn executes the image's MIPS32
// instructions; this class loads the ELF, maps the memories and the SFR
// window (to the chip's bus), keeps time, models CP0 and takes interrupts,
// exceptions and the software reset the way the M4K core does.
//
// Time: one instruction is one SYSCLK cycle (40 MHz), an approximation of
// the M4K that ignores its few multi-cycle instructions and stalls. The
// emulator counts instructions per translated block; the chip's clock is
// moved to the exact cycle of each SFR access, CP0 Count access and wait
// before it happens, and to block boundaries when an event falls due.
// Interrupts are looked at on block boundaries (never inside a delay
// slot), so an interrupt is taken at most one block after its flag rises.
// run_until() stops on the first block boundary at or after the target;
// the CPU may then be a few cycles ahead of the chip's clock, which it
// catches up with on its next access. Where the run is cut into calls
// makes no difference to what the image does.
//
// The instructions the emulator handles itself (CP0 access, eret, wait,
// break, syscall, traps) are found in the image's code sections when it is
// loaded. RAM is not executable (see emulator.cpp), so no code runs there.
//
// Idle loops: a loop whose iteration touches no SFR or CP0, stores only
// values already in memory and comes back to its first block with every
// register as it was would do the same again and again until the chip's
// next event. Reads of steady SFRs (a status register that changes only at
// the chip's events or through writes, such as SPI1STAT) do not count as
// touching, since they too read the same until then. The emulator then
// moves time on by as many whole iterations as fit before that event
// instead of running them; the partial one left runs as usual. A loop
// that polls CP0 Count is idle in the same way as long as the Count value
// it reads only decides one unsigned comparison whose outcome cannot
// change before the time skipped to (a delay loop waiting for Count to
// reach a target). A poll that is one block looping
// to itself is recognised from its code instead (repeating_loop.h), after
// a single iteration and without reading the registers. Nothing a run
// shows (record, panel, instruction count) changes; IdleLoops::Run turns
// both off, for comparison.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "emu/cp0.h"
#include "emu/elf_image.h"
#include "emu/mips_instruction.h"
#include "emu/block_code.h"
#include "chip/pic32mx250.h"

namespace sim {

class Emulator {
 public:
  struct RunResult {
    std::string reason;  // why the image cannot go on; empty when the target time was reached
    bool ok() const { return reason.empty(); }
  };

  enum class IdleLoops { Skip, Run };

  explicit Emulator(Pic32mx250& chip, IdleLoops idle_loops = IdleLoops::Skip);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Reads the image (throws ImageError), puts it into the chip's memories
  // and the CPU into its reset state at 0xBFC00000, at the chip's current
  // time. RAM starts filled with a known pattern (see stack_low_water()).
  void load(const std::string& path);

  RunResult run_until(Cycles t);

  Cycles now() const { return chip_.clock().now(); }
  Cycles cpu_cycles() const { return cycles_; }
  uint64_t instructions() const { return cycles_ - start_cycles_ - idle_cycles_; }
  uint64_t interrupts_taken() const { return interrupts_; }
  uint64_t exceptions_taken() const { return exceptions_; }
  // Cycles of idle-loop iterations counted without being run.
  Cycles skipped_cycles() const { return skipped_cycles_; }
  uint32_t pc() const { return pc_; }
  const Cp0& cp0() const { return cp0_; }

  std::optional<uint32_t> symbol(const std::string& name) const;
  // Bytes of RAM or flash at a kseg0, kseg1 or physical address; throws
  // std::out_of_range outside the chip's memories.
  std::vector<uint8_t> read_memory(uint32_t address, size_t n) const;
  // Writes bytes into RAM (a kseg0, kseg1 or physical address), as if an
  // outside agent had changed the variable there: for presetting the
  // image's data between runs. Throws std::out_of_range outside RAM.
  void write_memory(uint32_t address, const std::vector<uint8_t>& bytes);
  // The lowest address (kseg0) between the end of the image's static data
  // (`_bss_end`) and the top of RAM that the image has written since
  // power-on: the stack's high-water mark. Found by reading back the RAM
  // pattern, so a word that happens to hold the pattern is not seen.
  std::optional<uint32_t> stack_low_water() const;

 private:
  struct MmioWindow {
    Emulator* emu;
    uint32_t base;
  };
  struct PendingWrite {
    unsigned reg;
    uint32_t value;
  };
  struct PendingException {
    cp0::Exc code;
    uint32_t pc;
    std::string detail;
  };

  static void ram_write_hook(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self);
  static void block_hook(uc_engine*, uint64_t address, uint32_t size, void* self);
  static void code_hook(uc_engine*, uint64_t address, uint32_t size, void* self);
  static void interrupt_hook(uc_engine*, uint32_t number, void* self);
  static bool memory_fault_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
  static uint64_t mmio_read_hook(uc_engine*, uint64_t offset, unsigned size, void* window);
  static void mmio_write_hook(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* window);

  void on_block(uint32_t address, uint32_t size);
  void on_code(uint32_t address);
  // What every block start looks at before the block runs: events due, an
  // interrupt to take, the time run_until() stops at. True when the CPU
  // goes elsewhere instead. Almost always there is nothing to look at.
  bool diverted_at(uint32_t address) {
    if (cycles_ < next_event_ && !interrupt_check_ && cycles_ < stop_at_) return false;
    return divert_if_due(address);
  }
  bool divert_if_due(uint32_t address);
  void on_cpu_exception(uint32_t number);
  bool on_memory_fault(uc_mem_type type, uint32_t address, unsigned size, uint32_t value);
  uint32_t on_mmio(uint32_t physical, unsigned size, bool store, uint32_t value);

  void open_engine();
  void close_engine();
  void install_code_hooks(const ElfImage& image);
  bool enter_view(uint32_t address);
  void reset_cpu();
  void service_pending();
  bool try_interrupt(uint32_t restart_pc);
  void redirect(uint32_t pc, bool from_delay_slot = false);
  void forget_pending_branch();
  uint32_t exception(cp0::Exc code, uint32_t pc, const std::string& detail, std::optional<uint32_t> bad_address = {});
  void idle();
  // A head not seen again within this many blocks is given up for a new one.
  static constexpr unsigned kLoopHeadBlocks = 256;
  void watch_for_idle_loop(uint32_t address) {
    if (address != loop_head_ && loop_head_ != 0 && ++loop_blocks_ < kLoopHeadBlocks) return;  // the common case
    look_at_loop_head(address);
  }
  void look_at_loop_head(uint32_t address);
  // Something changed, at CPU time `at` (the end of the current block
  // when not known better).
  void disturb() { disturb(cycles_); }
  void disturb(Cycles at) {
    loop_head_ = 0;
    last_disturbance_ = at;
  }
  void watch_count_read(uint32_t address, unsigned reg, uint32_t value);
  using LoopState = std::array<uint32_t, 33>;  // r1..r31, HI, LO
  const LoopState& read_loop_state();  // the CPU's now, in loop_read_
  void catch_up_clock(Cycles t);

  uint32_t reg(unsigned r) const;
  void set_reg(unsigned r, uint32_t v);
  void push_status();
  uint32_t fetch(uint32_t virtual_address) const;
  bool in_delay_slot(uint32_t pc) const;
  bool annulled(uint32_t pc) const;
  int find_access(uint32_t physical, unsigned size, bool store, uint32_t value);
  const mips::BlockCode& code_of(uint32_t address, unsigned length) {
    const RecentBlock& recent = recent_blocks_[(address >> 2) % recent_blocks_.size()];
    if (recent.code != nullptr && recent.address == address && recent.length == length) return *recent.code;
    return decode(address, length);
  }
  const mips::BlockCode& decode(uint32_t address, unsigned length);
  const mips::BlockCode& block_code() {  // the current block's
    if (current_code_ == nullptr) current_code_ = &code_of(block_address_, block_length_);
    return *current_code_;
  }
  bool skip_repeating_loop(uint32_t address, unsigned length);
  uint8_t* host_memory(uint32_t physical, size_t n);
  const uint8_t* host_memory(uint32_t physical, size_t n) const;

  Pic32mx250& chip_;
  Cp0 cp0_;
  uc_engine* uc_ = nullptr;
  uc_context* clean_context_ = nullptr;  // saved at reset: no branch pending
  std::vector<uint8_t> ram_, flash_, boot_;
  std::vector<MmioWindow> windows_;
  std::map<std::string, uint32_t> symbols_;
  // Code hooks, by the 4 MB view of memory they lie in (kseg0 or kseg1
  // flash or boot flash), added when the CPU first runs code there.
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> view_hooks_;
  uint32_t current_view_ = 0;

  // Time and the block being executed.
  Cycles cycles_ = 0;        // CPU time: the cycle the next instruction starts in
  Cycles start_cycles_ = 0;  // time of load()
  Cycles idle_cycles_ = 0;   // spent in wait
  Cycles stop_at_ = 0;
  Cycles next_event_ = 0;    // cached chip.clock().next_event()
  uint32_t block_address_ = 0;
  Cycles block_cycles_ = 0;  // CPU time at the start of the current block
  unsigned block_length_ = 0;
  unsigned access_from_ = 0;      // SFR accesses of this block run from here on
  // The blocks decoded so far (those that made an SFR access or came back
  // to themselves), by physical address and length. Code runs only from
  // flash, so an entry never goes stale; blocks elsewhere are decoded each
  // time. The last block seen at each of a few hundred places is kept at
  // hand: the map is looked up for almost every SFR access.
  std::unordered_map<uint64_t, mips::BlockCode> decoded_;
  struct RecentBlock {
    uint32_t address = 0;
    unsigned length = 0;
    const mips::BlockCode* code = nullptr;
  };
  std::array<RecentBlock, 512> recent_blocks_{};
  mips::BlockCode uncached_;
  const mips::BlockCode* current_code_ = nullptr;  // the current block's, once looked up
  uint32_t previous_block_end_ = 0;  // 0 after a jump made by the emulator

  // Work left for the next hook.
  std::optional<PendingWrite> pending_write_;
  std::optional<PendingException> pending_exception_;
  bool pending_reset_ = false;
  bool interrupt_check_ = true;
  bool waiting_ = false;
  std::optional<uint32_t> fault_resume_;  // where run_until() goes on after Unicorn stopped
  std::optional<uint32_t> stop_resume_;   // the block run_until() stopped before
  bool fault_in_delay_slot_ = false;
  std::string halt_reason_;

  // Idle-loop watch: a block address (the loop head) and the state seen
  // there; disturb() forgets it whenever the CPU does anything that is not
  // the same as last time round.
  bool skip_idle_loops_;
  uint32_t loop_head_ = 0;          // 0: none chosen
  unsigned loop_blocks_ = 0;        // blocks since the head was chosen or last seen
  unsigned loop_visits_ = 0;        // undisturbed visits of the head
  unsigned loop_wait_ = 0;          // blocks to let pass before choosing a head
  unsigned loop_backoff_ = 1;       // the next wait, after a head that changes state
  Cycles loop_head_cycles_ = 0;     // CPU time at the last visit
  LoopState loop_state_{};          // and the state then
  LoopState loop_read_{};           // read_loop_state()'s buffer
  std::array<void*, std::tuple_size_v<LoopState>> loop_read_slots_{};  // its slots, for Unicorn
  Cycles skipped_cycles_ = 0;
  // When the latest disturb() was: accesses and events are seen in the
  // order the instructions run, so none was after it.
  Cycles last_disturbance_ = 0;
  // The Count read of the iteration under way, when its value decides
  // only a comparison: how far Count may go on before the outcome changes.
  std::optional<uint32_t> count_headroom_;

  uint32_t pc_ = cp0::kResetVector;
  uint64_t interrupts_ = 0;
  uint64_t exceptions_ = 0;
};

}  // namespace sim
