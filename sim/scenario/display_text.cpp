#include "scenario/display_text.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace sim {

namespace {

uint64_t picture_key(const uint8_t columns[5]) {
  uint64_t k = 0;
  for (int i = 0; i < 5; ++i) k = k << 8 | columns[i];
  return k;
}

bool printable(int code) { return code >= 0x20 && code < 0x7F; }

// The panel in the orientation's coordinates, with, for each pixel, how many
// pixels of the same colour follow it on its row: a block is uniform when
// each of its rows starts a run long enough.
class Picture {
 public:
  Picture(const DisplayController& panel, int rotation) {
    const bool landscape = rotation % 2 == 1;
    w_ = landscape ? DisplayController::kHeight : DisplayController::kWidth;
    h_ = landscape ? DisplayController::kWidth : DisplayController::kHeight;
    pixels_.resize(size_t(w_) * h_);
    runs_.resize(size_t(w_) * h_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        int px = x, py = y;
        switch (rotation & 3) {
          case 1: px = DisplayController::kWidth - 1 - y, py = x; break;
          case 2: px = DisplayController::kWidth - 1 - x, py = DisplayController::kHeight - 1 - y; break;
          case 3: px = y, py = DisplayController::kHeight - 1 - x; break;
          default: break;
        }
        pixels_[size_t(y) * w_ + x] = panel.pixel(px, py);
      }
    for (int y = 0; y < h_; ++y) {
      int run = 0;
      for (int x = w_ - 1; x >= 0; --x) {
        run = (x + 1 < w_ && at(x, y) == at(x + 1, y)) ? run + 1 : 1;
        runs_[size_t(y) * w_ + x] = static_cast<uint16_t>(run);
      }
    }
  }
  int width() const { return w_; }
  int height() const { return h_; }
  uint16_t at(int x, int y) const { return pixels_[size_t(y) * w_ + x]; }
  // The colour of the s x s block at (x, y) if it is uniform; at sizes 2
  // and up one stray pixel is forgiven (a pixel the firmware set on its own
  // in a glyph's cell would otherwise hide the glyph).
  bool block(int x, int y, int s, uint16_t& colour) const {
    colour = at(x, y);
    bool whole = true;
    for (int r = 0; r < s && whole; ++r) whole = runs_[size_t(y + r) * w_ + x] >= s && at(x, y + r) == colour;
    if (whole || s == 1) return whole;
    for (uint16_t c : {at(x, y), at(x + s - 1, y + s - 1)}) {
      int same = 0;
      for (int r = 0; r < s; ++r)
        for (int k = 0; k < s; ++k) same += at(x + k, y + r) == c;
      if (same >= s * s - 1) {
        colour = c;
        return true;
      }
    }
    return false;
  }
  // True if the w x h rectangle at (x, y) is all one colour.
  bool uniform(int x, int y, int w, int h, uint16_t colour) const {
    for (int r = 0; r < h; ++r)
      if (at(x, y + r) != colour || runs_[size_t(y + r) * w_ + x] < w) return false;
    return true;
  }

 private:
  int w_ = 0, h_ = 0;
  std::vector<uint16_t> pixels_;
  std::vector<uint16_t> runs_;
};

// A cell that holds a glyph (or, inside a run, the background alone).
struct Cell {
  int x, y, size;
  uint16_t fg, bg;
  int code;  // 0x20 for a background-only cell
};

// The glyph in the cell of size s at (x, y), if its blocks make one.
bool read_cell(const Picture& p, const GlyphTable& font, int x, int y, int s, Cell& cell) {
  const uint16_t bg = p.at(x + 5 * s, y);
  if (!p.uniform(x + 5 * s, y, s, 8 * s, bg)) return false;  // the blank column
  if (p.uniform(x, y, 5 * s, 8 * s, bg)) return false;       // nothing drawn in it
  bool have_fg = false;
  uint16_t fg = 0;
  uint8_t columns[5] = {};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 8; ++j) {
      uint16_t c = 0;
      if (!p.block(x + i * s, y + j * s, s, c)) return false;
      if (c == bg) continue;
      if (!have_fg) {
        fg = c;
        have_fg = true;
      } else if (c != fg) {
        return false;  // a third colour
      }
      columns[i] |= static_cast<uint8_t>(1u << j);
    }
  if (!have_fg) return false;
  const int code = font.code_of(columns);
  if (code < 0) return false;
  cell = {x, y, s, fg, bg, code};
  return true;
}

struct Run {
  std::vector<Cell> cells;
  int x() const { return cells.front().x; }
  int y() const { return cells.front().y; }
  int size() const { return cells.front().size; }
  int end() const { return cells.back().x + 6 * size(); }
};

// Box-drawing lines, shades and blocks (0xC5..0xE8), and the punctuation
// that is a single stroke or dot, alone are what lines, dots and filled
// shapes look like: a run of nothing else is taken for a picture.
bool only_picture_glyphs(const Run& run) {
  static const std::string strokes = " -_=|.,:;'`/\\";
  for (const Cell& c : run.cells)
    if ((c.code < 0xC5 || c.code > 0xE8) && strokes.find(static_cast<char>(c.code)) == std::string::npos) return false;
  return true;
}

}  // namespace

GlyphTable::GlyphTable(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  // Where two codes share a picture, the printable one, else the lowest, wins.
  std::map<uint64_t, int> best;
  for (int code = 0; code < static_cast<int>(glyphs()); ++code) {
    const uint64_t key = picture_key(&bytes_[5 * code]);
    auto [it, added] = best.emplace(key, code);
    if (!added && !printable(it->second) && printable(code)) it->second = code;
  }
  by_picture_.assign(best.begin(), best.end());
}

int GlyphTable::code_of(const uint8_t columns[5]) const {
  const uint64_t key = picture_key(columns);
  auto it = std::lower_bound(by_picture_.begin(), by_picture_.end(), std::pair<uint64_t, int>{key, -1});
  return it != by_picture_.end() && it->first == key ? it->second : -1;
}

std::vector<TextLine> read_display_text(const DisplayController& panel, const GlyphTable& font,
                                        const ReadOptions& options) {
  const Picture p(panel, options.rotation);
  const int rx = std::clamp(options.region.x, 0, p.width());
  const int ry = std::clamp(options.region.y, 0, p.height());
  const int rw = options.region.w < 0 ? p.width() - rx : std::min(options.region.w, p.width() - rx);
  const int rh = options.region.h < 0 ? p.height() - ry : std::min(options.region.h, p.height() - ry);

  // Pixels already read as text at a larger size.
  std::vector<bool> taken(size_t(p.width()) * p.height(), false);
  auto free_cell = [&](int x, int y, int s) {
    for (int r = 0; r < 8 * s; ++r)
      for (int c = 0; c < 6 * s; ++c)
        if (taken[size_t(y + r) * p.width() + x + c]) return false;
    return true;
  };

  std::vector<Run> accepted;
  for (int s = std::min(options.max_size, 4); s >= std::max(options.min_size, 1); --s) {
    // Candidates of this size, by (row, column).
    struct Candidate {
      Cell cell;
      bool in_run = false;
    };
    std::map<std::pair<int, int>, Candidate> candidates;
    for (int y = ry; y + 8 * s <= ry + rh; ++y)
      for (int x = rx; x + 6 * s <= rx + rw; ++x) {
        Cell c{};
        if (read_cell(p, font, x, y, s, c) && free_cell(x, y, s)) candidates[{y, x}] = {c};
      }
    // The chains of candidates one pitch apart, background cells between them.
    std::vector<Run> runs;
    for (auto& [key, first] : candidates) {
      if (first.in_run) continue;
      first.in_run = true;
      Run run{{first.cell}};
      const uint16_t fg = first.cell.fg, bg = first.cell.bg;
      const int y = first.cell.y;
      std::vector<Cell> blanks;
      for (int x = first.cell.x + 6 * s; x + 6 * s <= rx + rw; x += 6 * s) {
        auto it = candidates.find({y, x});
        if (it != candidates.end() && !it->second.in_run && it->second.cell.fg == fg && it->second.cell.bg == bg) {
          run.cells.insert(run.cells.end(), blanks.begin(), blanks.end());
          blanks.clear();
          run.cells.push_back(it->second.cell);
          it->second.in_run = true;
          continue;
        }
        if (!p.uniform(x, y, 6 * s, 8 * s, bg) || !free_cell(x, y, s)) break;
        blanks.push_back({x, y, s, fg, bg, 0x20});
      }
      if (!only_picture_glyphs(run)) runs.push_back(std::move(run));
    }
    // A run is text only if nothing of its colour touches it from outside,
    // but text of its colour right above or below it (its own blank column
    // closes it on the right). Runs that turn out not to be text may have
    // vouched for others: look again until nothing changes.
    std::vector<bool> alive(runs.size(), true);
    auto text_at = [&](int px, int py, uint16_t fg, int edge_y, bool above) {
      auto covers = [&](const Run& r) {
        const int r_edge = above ? r.y() + 8 * r.size() : r.y();
        return r_edge == edge_y && px >= r.x() && px < r.end() && r.cells[0].fg == fg && py >= r.y() &&
               py < r.y() + 8 * r.size();
      };
      for (const Run& r : accepted)
        if (covers(r)) return true;
      for (size_t k = 0; k < runs.size(); ++k)
        if (alive[k] && covers(runs[k])) return true;
      return false;
    };
    auto overlap = [](const Run& a, const Run& b) {
      return a.x() < b.end() && b.x() < a.end() && a.y() < b.y() + 8 * b.size() && b.y() < a.y() + 8 * a.size();
    };
    auto glyphs_in = [](const Run& r) {
      return std::count_if(r.cells.begin(), r.cells.end(), [](const Cell& c) { return c.code != 0x20; });
    };
    for (bool again = true; again;) {
      again = false;
      for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = 0; k < runs.size(); ++k) {
          if (!alive[k]) continue;
          const Run& run = runs[k];
          const uint16_t fg = run.cells[0].fg;
          const int y = run.y(), top = y - 1, bottom = y + 8 * s, left = run.x() - 1;
          bool touched = false;
          for (int r = 0; r < 8 * s && !touched && left >= 0; ++r) touched = p.at(left, y + r) == fg;
          for (int px = std::max(0, left); px <= run.end() && px < p.width() && !touched; ++px) {
            if (top >= 0 && p.at(px, top) == fg && !text_at(px, top, fg, y, true)) touched = true;
            if (bottom < p.height() && p.at(px, bottom) == fg && !text_at(px, bottom, fg, bottom, false)) touched = true;
          }
          if (touched) {
            alive[k] = false;
            changed = true;
          }
        }
      }
      // Of runs that overlap (a glyph's pieces read again one pixel off), the
      // one with more glyphs stays.
      for (size_t k = 0; k < runs.size(); ++k) {
        if (!alive[k]) continue;
        for (size_t m = 0; m < runs.size(); ++m) {
          if (m == k || !alive[m] || !overlap(runs[k], runs[m])) continue;
          const auto gk = glyphs_in(runs[k]), gm = glyphs_in(runs[m]);
          if (gk > gm || (gk == gm && k < m)) {
            alive[m] = false;
            again = true;
          }
        }
      }
    }
    for (size_t k = 0; k < runs.size(); ++k)
      if (alive[k]) accepted.push_back(runs[k]);
    // Mark this size's cells taken, so smaller sizes do not read inside them.
    for (const Run& r : accepted)
      if (r.size() == s)
        for (int y = r.y(); y < r.y() + 8 * s; ++y)
          for (int x = r.x(); x < r.end(); ++x) taken[size_t(y) * p.width() + x] = true;
  }

  // Runs of one row and size make a line; a wider gap is one space.
  std::sort(accepted.begin(), accepted.end(), [](const Run& a, const Run& b) {
    return std::tie(a.cells[0].y, a.cells[0].x) < std::tie(b.cells[0].y, b.cells[0].x);
  });
  std::vector<TextLine> lines;
  for (const Run& r : accepted) {
    std::string text;
    for (const Cell& c : r.cells) text += static_cast<char>(c.code);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!lines.empty() && lines.back().y == r.y() && lines.back().size == r.size()) {
      lines.back().text += " " + text;
      continue;
    }
    lines.push_back({r.x(), r.y(), r.size(), r.cells[0].fg, text});
  }
  return lines;
}

std::string display_text(const std::vector<TextLine>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i].text;
  return out;
}

}  // namespace sim
