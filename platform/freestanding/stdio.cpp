// The chip's sprintf family, on top of format_vsnprintf.
#include <stdio.h>

#include "format.h"

extern "C" int vsnprintf(char* out, size_t size, const char* format, va_list args) {
  return format_vsnprintf(out, size, format, args);
}

extern "C" int snprintf(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = format_vsnprintf(out, size, format, args);
  va_end(args);
  return n;
}

// Unbounded, as the standard one is: callers size their buffers for the text.
extern "C" int sprintf(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = format_vsnprintf(out, static_cast<size_t>(-1) >> 1, format, args);
  va_end(args);
  return n;
}
