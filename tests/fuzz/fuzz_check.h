// What a fuzz target checks besides the sanitizers: a property of the code
// under test that must hold for every input. A broken one prints what it
// saw and aborts, which libFuzzer (and the corpus replay) reports as a
// crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, what)                                                                   \
  do {                                                                                                \
    if (!(condition)) {                                                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s: %s\n", __FILE__, __LINE__, #condition,          \
                   std::string(what).c_str());                                                        \
      std::abort();                                                                                   \
    }                                                                                                 \
  } while (0)
