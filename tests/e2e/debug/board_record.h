// The whole record of a run as text (every event, the instruction count,
// the panel and what the terminal got), for tests that compare two runs
// that must show the same.
#pragma once

#include <string>

#include "board/board.h"
#include "emu/emulator.h"

namespace e2e {

std::string whole_record(const sim::RecordLog& log, sim::Board& board, const sim::Emulator& emu);

}  // namespace e2e
