#include "format.h"

namespace {

// Appends to the caller's buffer without overrunning it, but counts every
// character so that the result is the full length.
struct Sink {
  char* out;
  size_t size;
  size_t length = 0;

  void put(char c) {
    if (length + 1 < size) out[length] = c;
    ++length;
  }
  void repeat(char c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
  void finish() {
    if (size == 0) return;
    out[length < size ? length : size - 1] = '\0';
  }
};

struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
};

// Digits of `value` in `base`, most significant first; returns their count.
int to_digits(unsigned int value, unsigned int base, bool upper, char* digits) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[12];
  int n = 0;
  do {
    reversed[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

void emit_number(Sink& sink, const Spec& spec, bool negative, unsigned int magnitude, unsigned int base, bool upper) {
  char digits[12];
  int n = to_digits(magnitude, base, upper, digits);
  int body = n + (negative ? 1 : 0);
  int pad = spec.width > body ? spec.width - body : 0;
  if (!spec.left && !spec.zero) sink.repeat(' ', pad);
  if (negative) sink.put('-');
  if (!spec.left && spec.zero) sink.repeat('0', pad);
  for (int i = 0; i < n; ++i) sink.put(digits[i]);
  if (spec.left) sink.repeat(' ', pad);
}

void emit_text(Sink& sink, const Spec& spec, const char* text, int length) {
  int pad = spec.width > length ? spec.width - length : 0;
  if (!spec.left) sink.repeat(' ', pad);
  for (int i = 0; i < length; ++i) sink.put(text[i]);
  if (spec.left) sink.repeat(' ', pad);
}

}  // namespace

int format_vsnprintf(char* out, size_t size, const char* format, va_list args) {
  Sink sink{out, size};
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      sink.put(*p);
      continue;
    }
    Spec spec;
    ++p;
    for (;; ++p) {
      if (*p == '-') spec.left = true;
      else if (*p == '0') spec.zero = true;
      else break;
    }
    if (*p == '*') {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      spec.precision = 0;
      while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
    }
    while (*p == 'h' || *p == 'l' || *p == 'z') ++p;

    switch (*p) {
      case 'd':
      case 'i': {
        int v = va_arg(args, int);
        // Negate in unsigned arithmetic so that INT_MIN keeps its magnitude.
        unsigned int magnitude = v < 0 ? 0u - static_cast<unsigned int>(v) : static_cast<unsigned int>(v);
        emit_number(sink, spec, v < 0, magnitude, 10, false);
        break;
      }
      case 'u': emit_number(sink, spec, false, va_arg(args, unsigned int), 10, false); break;
      case 'x': emit_number(sink, spec, false, va_arg(args, unsigned int), 16, false); break;
      case 'X': emit_number(sink, spec, false, va_arg(args, unsigned int), 16, true); break;
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        Spec plain = spec;
        plain.zero = false;
        emit_text(sink, plain, &c, 1);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        int length = 0;
        while (s[length] != '\0' && (spec.precision < 0 || length < spec.precision)) ++length;
        Spec plain = spec;
        plain.zero = false;
        emit_text(sink, plain, s, length);
        break;
      }
      case '%': sink.put('%'); break;
      case '\0': --p; break;  // a lone '%' at the end prints nothing
      default:  // unknown conversion: print it as it stands
        sink.put('%');
        sink.put(*p);
        break;
    }
  }
  sink.finish();
  return static_cast<int>(sink.length);
}
