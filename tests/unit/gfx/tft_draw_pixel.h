// The single pixel of the recording: an ordinary call, defined in
// drawing_recorder.cpp. This suite's include path puts this header where the
// driver's inline one would be found (display/tft_master.h includes it).
#pragma once

void tft_drawPixel(short x, short y, unsigned short color);
