// Formatted printing into a buffer for the firmware, which has no hosted C
// library on the chip. Supports what the firmware prints: %d %i %u %x %X %c
// %s %%, with the '-' and '0' flags, a field width (digits or '*'), a
// precision for %s, and the length modifiers h, l and z (ignored: int, long
// and size_t are all 32 bits on this core).
#pragma once

#include <stdarg.h>
#include <stddef.h>

// Like vsnprintf: writes at most size - 1 characters and a terminating zero
// (nothing if size is 0) and returns the length the whole text would have.
int format_vsnprintf(char* out, size_t size, const char* format, va_list args);
