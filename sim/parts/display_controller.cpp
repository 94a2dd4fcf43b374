#include "parts/display_controller.h"

#include <algorithm>
#include <cstdio>

#include "core/format.h"
#include "parts/png_writer.h"

namespace sim {

namespace {
// MADCTL bits.
constexpr uint8_t kRowOrder = 0x80;     // MY: rows bottom to top
constexpr uint8_t kColumnOrder = 0x40;  // MX: columns right to left
constexpr uint8_t kExchange = 0x20;     // MV: rows and columns exchanged
constexpr uint8_t kBgr = 0x08;

constexpr uint8_t kPixelFormat16 = 0x05;  // DBI field (bits 2..0) of 0x3A for 16 bits per pixel

std::string ms(Cycles c, uint64_t hz) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", double(c) / (double(hz) / 1000.0));
  return buf;
}

const char* command_name(uint8_t code) {
  switch (code) {
    case 0x26: return "set_gamma_curve";
    case 0x2D: return "write_LUT";
    case 0x2E: return "read_memory_start";
    case 0x13: return "enter_normal_mode";
    case 0x20: return "exit_invert_mode";
    case 0x21: return "enter_invert_mode";
    default: return "controller-specific";
  }
}

uint16_t swap_red_blue(uint16_t w) {
  return static_cast<uint16_t>(((w & 0x001F) << 11) | (w & 0x07E0) | ((w & 0xF800) >> 11));
}
}  // namespace

DisplayController::DisplayController(Clock& clock, Record& record)
    : clock_(clock),
      record_(record),
      reset_wait_(clock.cycles_in_us(kResetWaitUs)),
      sleep_out_wait_(clock.cycles_in_us(kSleepOutWaitUs)),
      sleep_out_settle_(clock.cycles_in_us(kSleepOutSettleUs)),
      memory_(size_t(kWidth) * kHeight, 0) {
  power_on();
}

void DisplayController::connect(const Wiring& w) {
  cs_ = &w.cs;
  dc_ = &w.dc;
  rst_pull_ = &w.rst_pull;
  auto on_word = [this](const Word& word) {
    if (plugged_) this->word(word);
  };
  // Unplugged, a run goes unheard as its frames would.
  auto on_run = RunListener{[this](const WordRun& r) { return !plugged_ || takes_run(r); },
                            [this](const WordRun& r) {
                              if (plugged_) take_run(r);
                            }};
  w.data.on_word(on_word, on_run);
  w.cs.on_change([this](Level l) {
    if (plugged_) cs_changed(l.high);
  });
  w.dc.on_change([this](Level l) {
    if (plugged_) dc_changed(l.high);
  });
  w.rst.on_change([this](Level l) {
    if (plugged_) reset_line(l.high);
  });
  last_dc_ = w.dc.high();
  w.rst_pull.set(driven_level(true));
}

DisplayController::State DisplayController::save() const {
  return {plugged_,      shifting_,       frame_broken_, frame_cs_,          frame_dc_,        frame_,
          last_dc_,      memory_,         in_reset_,     wait_from_,         ready_at_,        ready_reason_,
          sleeping_,     stable_at_,      display_on_,   madctl_,            colmod_,          window_,
          current_,      param_index_,    param_bytes_,  logged_,  pending_note_,      column_,          page_,
          high_byte_pending_, high_byte_, format_gap_noted_, pixels_written_, last_pixel_at_, commands_};
}

void DisplayController::restore(const State& s) {
  plugged_ = s.plugged;
  shifting_ = s.shifting;
  frame_broken_ = s.frame_broken;
  frame_cs_ = s.frame_cs;
  frame_dc_ = s.frame_dc;
  frame_ = s.frame;
  last_dc_ = s.last_dc;
  memory_ = s.memory;
  in_reset_ = s.in_reset;
  wait_from_ = s.wait_from;
  ready_at_ = s.ready_at;
  ready_reason_ = s.ready_reason;
  sleeping_ = s.sleeping;
  stable_at_ = s.stable_at;
  display_on_ = s.display_on;
  madctl_ = s.madctl;
  colmod_ = s.colmod;
  window_ = s.window;
  current_ = s.current;
  param_index_ = s.param_index;
  param_bytes_ = s.param_bytes;
  logged_ = s.logged;
  pending_note_ = s.pending_note;
  column_ = s.column;
  page_ = s.page;
  high_byte_pending_ = s.high_byte_pending;
  high_byte_ = s.high_byte;
  format_gap_noted_ = s.format_gap_noted;
  pixels_written_ = s.pixels_written;
  last_pixel_at_ = s.last_pixel_at;
  commands_ = s.commands;
}

void DisplayController::unplug() {
  plugged_ = false;
  shifting_ = false;
  display_on_ = false;
  if (rst_pull_ != nullptr) rst_pull_->set(kReleased);
}

void DisplayController::word(const Word& w) {
  switch (w.phase) {
    case Word::Phase::Started:
      shifting_ = true;
      frame_broken_ = false;
      frame_cs_ = cs_ != nullptr && cs_->high();
      frame_dc_ = dc_ != nullptr && dc_->high();
      frame_ = w;
      break;
    case Word::Phase::Done:
      shifting_ = false;
      frame_time_ = clock_.now();
      if (!frame_broken_) frame(frame_dc_, w.bits, w.value);
      break;
    case Word::Phase::Dropped:
      shifting_ = false;
      break;
  }
}

// A run of frames is taken whole unless one of its frames would leave
// something in the record: a command byte (it may be refused, or noted),
// or the first pixel in a format the model does not take (a gap). CS and
// DC stay as they are while the run shifts in.
bool DisplayController::takes_run(const WordRun&) const {
  if (cs_ == nullptr || dc_ == nullptr || cs_->high()) return true;  // not selected: the frames go unheard
  if (!dc_->high()) return false;
  const bool pixels = !in_reset_ && current_ && (*current_ == 0x2C || *current_ == 0x3C);
  return !pixels || (colmod_ & 0x07) == kPixelFormat16 || format_gap_noted_;
}

void DisplayController::take_run(const WordRun& r) {
  frame_cs_ = cs_->high();
  frame_dc_ = dc_->high();
  frame_ = Word{Word::Phase::Started, r.start(r.count - 1), r.first.bits, r.first.value};
  frame_broken_ = false;
  shifting_ = false;
  if (frame_cs_) return;
  const bool pixels = !in_reset_ && current_ && (*current_ == 0x2C || *current_ == 0x3C) &&
                      (colmod_ & 0x07) == kPixelFormat16 && r.first.bits == 16 && !high_byte_pending_;
  if (!pixels) {
    for (uint32_t j = 0; j < r.count; ++j) {
      frame_time_ = r.done(j);
      frame(frame_dc_, r.first.bits, r.first.value);
    }
    return;
  }
  // A fill: the same pixel word again and again, as data() would take it
  // byte by byte.
  const uint16_t word = static_cast<uint16_t>(r.first.value);
  if (logged_) {
    Command& c = commands_.back();
    for (uint32_t j = 0; j < 2 * r.count && c.params.size() < kKeptParams; ++j)
      c.params.push_back(static_cast<uint8_t>(j % 2 == 0 ? word >> 8 : word));
    c.param_count += 2 * r.count;
  }
  param_index_ += 2 * r.count;
  high_byte_ = static_cast<uint8_t>(word >> 8);
  frame_time_ = r.done(r.count - 1);
  // Along the row up to the window's last column in one go; the word at
  // that column, which moves on to the next row, as pixel_word() does it.
  for (uint32_t left = r.count; left > 0;) {
    if (column_ >= window_.ec) {
      pixel_word(word);
      --left;
      continue;
    }
    const uint32_t along = std::min<uint32_t>(left, window_.ec - column_);
    if (madctl_ & kExchange) {
      for (uint32_t j = 0; j < along; ++j) put_pixel(static_cast<uint16_t>(column_ + j), page_, word);
    } else if (page_ < kHeight && column_ < kWidth) {
      // One stretch of a panel row, mirrored or not.
      const int first = column_, last = std::min<int>(column_ + static_cast<int>(along), kWidth) - 1;
      const int p = (madctl_ & kRowOrder) ? kHeight - 1 - page_ : page_;
      const bool mirrored = madctl_ & kColumnOrder;
      const int x0 = mirrored ? kWidth - 1 - last : first, x1 = mirrored ? kWidth - 1 - first : last;
      std::fill(memory_.begin() + size_t(p) * kWidth + x0, memory_.begin() + size_t(p) * kWidth + x1 + 1, word);
    }
    column_ = static_cast<uint16_t>(column_ + along);
    pixels_written_ += along;
    last_pixel_at_ = frame_time_;
    left -= along;
  }
}

void DisplayController::cs_changed(bool level) {
  if (!shifting_ || level == frame_cs_) return;
  frame_broken_ = true;
  if (level)
    fault("CS (" + cs_->name() + ") raised while a " + std::to_string(frame_.bits) + "-bit frame (" +
          hex(frame_.value, 4) + ") was still shifting");
}

void DisplayController::dc_changed(bool level) {
  if (level == last_dc_) return;
  last_dc_ = level;
  const bool selected = cs_ != nullptr && !cs_->high();
  if (selected) fault("DC (" + dc_->name() + ") changed to " + std::string(level ? "high" : "low") + " while CS is low");
}

void DisplayController::power_on(bool rst_level) {
  std::fill(memory_.begin(), memory_.end(), 0);
  commands_.clear();
  pixels_written_ = 0;
  last_pixel_at_ = 0;
  format_gap_noted_ = false;
  hardware_defaults();
  in_reset_ = !rst_level;
  // Power-on resets the controller just as a release of RST does.
  wait_from_ = clock_.now();
  ready_at_ = wait_from_ + reset_wait_;
  ready_reason_ = "power-on reset";
}

void DisplayController::hardware_defaults() {
  sleeping_ = true;
  stable_at_.reset();
  display_on_ = false;
  madctl_ = 0;
  colmod_ = 0x66;
  window_ = Window{};
  current_.reset();
  logged_ = false;
  flush_notes();
  param_index_ = 0;
  column_ = 0;
  page_ = 0;
  high_byte_pending_ = false;
}

void DisplayController::fault(const std::string& what) { record_.fault(clock_.now(), "display", what); }

void DisplayController::flush_notes() {
  if (!pending_note_) return;
  if (param_index_ > kKeptParams) pending_note_->what += " ... (" + std::to_string(param_index_) + " bytes)";
  record_.note(pending_note_->t, pending_note_->source, pending_note_->what);
  pending_note_.reset();
}

void DisplayController::reset_line(bool level) {
  if (!level) {
    if (!in_reset_) hardware_defaults();
    in_reset_ = true;
    return;
  }
  if (in_reset_) {
    in_reset_ = false;
    wait_from_ = clock_.now();
    ready_at_ = wait_from_ + reset_wait_;
    ready_reason_ = "RST rose";
  }
}

void DisplayController::frame(bool dc, int bits, uint32_t value) {
  if (frame_cs_) return;  // not selected
  for (int shift = bits - 8; shift >= 0; shift -= 8) byte(dc, static_cast<uint8_t>(value >> shift));
}

void DisplayController::byte(bool is_data, uint8_t b) {
  if (is_data)
    data(b);
  else
    command(b);
}

bool DisplayController::refuse(uint8_t code) {
  const Cycles now = clock_.now();
  if (in_reset_) {
    fault("command " + hex(code, 2) + " ignored: RST is low");
    return true;
  }
  if (now < ready_at_) {
    fault("command " + hex(code, 2) + " ignored: sent " + ms(now - wait_from_, clock_.hz()) + " after " +
          ready_reason_ + ", needs 5 ms");
    return true;
  }
  return false;
}

void DisplayController::command(uint8_t code) {
  const Cycles now = clock_.now();
  current_.reset();
  flush_notes();
  param_index_ = 0;
  high_byte_pending_ = false;

  const bool ignored = refuse(code);
  logged_ = true;
  if (commands_.size() == kLoggedCommands) commands_.pop_front();
  commands_.push_back({now, code, {}, 0, ignored});
  if (ignored) return;
  current_ = code;

  switch (code) {
    case 0x00:  // nop
      break;
    case 0x01:  // soft_reset
      hardware_defaults();
      current_ = code;
      wait_from_ = now;
      ready_at_ = now + reset_wait_;
      ready_reason_ = "software reset";
      break;
    case 0x10:  // enter_sleep_mode
      sleeping_ = true;
      stable_at_.reset();
      break;
    case 0x11:  // exit_sleep_mode
      if (sleeping_) {
        sleeping_ = false;
        stable_at_ = now + sleep_out_settle_;
        wait_from_ = now;
        ready_at_ = now + sleep_out_wait_;
        ready_reason_ = "sleep out";
      }
      break;
    case 0x28:  // set_display_off
      display_on_ = false;
      break;
    case 0x29:  // set_display_on
      display_on_ = true;
      if (stable_at_ && now < *stable_at_)
        fault("display on " + ms(now - (*stable_at_ - sleep_out_settle_), clock_.hz()) +
              " after sleep out: the output is not stable before 120 ms");
      break;
    case 0x2C:  // write_memory_start
      column_ = window_.sc;
      page_ = window_.sp;
      break;
    case 0x2A:
    case 0x2B:
    case 0x36:
    case 0x3A:
    case 0x3C:  // write_memory_continue
      break;
    default:
      pending_note_ = Note{now, "display", "command " + hex(code, 2) + " (" + command_name(code) + ")"};
      break;
  }
}

void DisplayController::data(uint8_t b) {
  if (in_reset_ || !current_) return;  // parameters of an ignored command, or no command yet
  const uint8_t code = *current_;
  const uint32_t index = param_index_++;
  if (logged_) {
    Command& c = commands_.back();
    if (c.params.size() < kKeptParams) c.params.push_back(b);
    c.param_count++;
  }

  switch (code) {
    case 0x2A:
    case 0x2B:
      if (index < 4) param_bytes_[index] = b;
      if (index == 3) {
        const uint16_t start = static_cast<uint16_t>(param_bytes_[0] << 8 | param_bytes_[1]);
        const uint16_t end = static_cast<uint16_t>(param_bytes_[2] << 8 | param_bytes_[3]);
        if (code == 0x2A) {
          window_.sc = start;
          window_.ec = end;
        } else {
          window_.sp = start;
          window_.ep = end;
        }
      }
      break;
    case 0x36:
      if (index == 0) madctl_ = b;
      break;
    case 0x3A:
      if (index == 0) colmod_ = b;
      break;
    case 0x2C:
    case 0x3C:
      if (!high_byte_pending_) {
        high_byte_ = b;
        high_byte_pending_ = true;
      } else {
        high_byte_pending_ = false;
        pixel_word(static_cast<uint16_t>(high_byte_ << 8 | b));
      }
      break;
    default:
      // The note lists the first bytes only: pixels sent after a command
      // the model does not know would grow it without end.
      if (pending_note_ && index < kKeptParams) {
        pending_note_->what += ' ';
        pending_note_->what += hex(b, 2, false);
      }
      break;
  }
}

// Host addresses run over the logical frame (320 columns when rows and
// columns are exchanged); the order bits mirror them within it.
void DisplayController::put_pixel(uint16_t column, uint16_t page, uint16_t word) {
  const bool exchange = madctl_ & kExchange;
  const int columns = exchange ? kHeight : kWidth;
  const int pages = exchange ? kWidth : kHeight;
  if (column >= columns || page >= pages) return;
  const int c = (madctl_ & kColumnOrder) ? columns - 1 - column : column;
  const int p = (madctl_ & kRowOrder) ? pages - 1 - page : page;
  const int x = exchange ? p : c;
  const int y = exchange ? c : p;
  memory_[size_t(y) * kWidth + x] = word;
}

void DisplayController::pixel_word(uint16_t word) {
  if ((colmod_ & 0x07) != kPixelFormat16) {
    if (!format_gap_noted_) {
      format_gap_noted_ = true;
      record_.gap(clock_.now(), "display", "pixel format " + hex(colmod_, 2) + " not modelled: pixel data ignored");
    }
    return;
  }
  put_pixel(column_, page_, word);
  pixels_written_++;
  last_pixel_at_ = frame_time_;

  // Next position in scan order: along the row, then down a row, then back
  // to the window's start.
  if (column_ >= window_.ec) {
    column_ = window_.sc;
    page_ = page_ >= window_.ep ? window_.sp : static_cast<uint16_t>(page_ + 1);
  } else {
    column_++;
  }
}

bool DisplayController::showing() const {
  return plugged_ && !in_reset_ && !sleeping_ && display_on_ && stable_at_ && clock_.now() >= *stable_at_;
}

uint16_t DisplayController::pixel(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight || !showing()) return 0;
  const uint16_t word = memory_[size_t(y) * kWidth + (kWidth - 1 - x)];
  return (madctl_ & kBgr) ? word : swap_red_blue(word);
}

uint32_t DisplayController::pixel_rgb(int x, int y) const {
  const uint16_t w = pixel(x, y);
  const uint32_t r5 = w >> 11, g6 = (w >> 5) & 0x3F, b5 = w & 0x1F;
  const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
  return r << 16 | g << 8 | b;
}

std::vector<uint8_t> DisplayController::panel_rgb() const {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const uint32_t p = pixel_rgb(x, y);
      rgb.push_back(uint8_t(p >> 16));
      rgb.push_back(uint8_t(p >> 8));
      rgb.push_back(uint8_t(p));
    }
  return rgb;
}

bool DisplayController::write_png(const std::string& path) const {
  return write_png_rgb(path, kWidth, kHeight, panel_rgb());
}

std::string DisplayController::state_summary() const {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "%s, %s, display %s, MADCTL 0x%02X, pixel format 0x%02X, window columns %u-%u rows %u-%u, "
                "%llu pixels written",
                in_reset_ ? "in reset" : "running", sleeping_ ? "asleep" : "awake", display_on_ ? "on" : "off",
                madctl_, colmod_, window_.sc, window_.ec, window_.sp, window_.ep,
                static_cast<unsigned long long>(pixels_written_));
  return buf;
}

}  // namespace sim
