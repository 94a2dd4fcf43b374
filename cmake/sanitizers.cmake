# Host builds with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer; every finding ends the process with an error,
# so that a test or a fuzz run fails on it.
#   TRUNDOR_SANITIZE  the whole suite under the sanitizers (make test-sanitize)
#   TRUNDOR_FUZZ      the same with clang's coverage for libFuzzer, and the
#                     fuzz targets of tests/fuzz linked with it (make fuzz)
option(TRUNDOR_SANITIZE "host build with ASan and UBSan" OFF)
option(TRUNDOR_FUZZ "host build with ASan, UBSan and libFuzzer (clang)" OFF)
if(NOT CMAKE_CROSSCOMPILING AND (TRUNDOR_SANITIZE OR TRUNDOR_FUZZ))
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(TRUNDOR_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
