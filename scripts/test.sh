#!/usr/bin/env bash
# Installs what is missing, then: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short run of every fuzzer, and last the debug build's suite, whose
# ctest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

# The fuzz preset's compiler is Debian's clang-16; on macOS the fuzzers are not built.
if [[ "$(uname -s)" != "Darwin" ]]; then bash scripts/fuzz.sh "${MORVANE_CI_FUZZ_SECONDS:-20}"; fi

ctest --preset debug
