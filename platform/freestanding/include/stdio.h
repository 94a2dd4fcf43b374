// The chip's <stdio.h>: formatted printing into a buffer, nothing else (there
// is no file or console I/O in the firmware).
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int sprintf(char* out, const char* format, ...);
int snprintf(char* out, size_t size, const char* format, ...);
int vsnprintf(char* out, size_t size, const char* format, va_list args);

#ifdef __cplusplus
}
#endif
