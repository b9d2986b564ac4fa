# Compiler flags for the fuzzing build, included before any target is defined so that the
# program's own code carries the coverage instrumentation and the sanitizers too.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzzers need clang (libFuzzer): configure with the \"fuzz\" preset")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  # clang 14 and 15 cannot compile libstdc++'s std::expected (conditionally trivial destructors).
  message(FATAL_ERROR "The fuzzers need clang 16 or later, found ${CMAKE_CXX_COMPILER_VERSION}")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # libstdc++ 12 hides <expected> unless __cpp_concepts says 202002L; clang 16 to 18 implement
  # everything it needs but still announce 201907L.
  add_compile_options(-Wno-builtin-macro-redefined -Wno-macro-redefined
                      -D__cpp_concepts=202002L)
endif()

set(MORVANE_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
add_compile_options(${MORVANE_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link -D_GLIBCXX_ASSERTIONS)
add_link_options(${MORVANE_FUZZ_SANITIZERS})
