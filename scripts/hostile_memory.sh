#!/usr/bin/env bash
# Peak memory of the host for each hostile input, from the hostile-input test of a build directory
# (default build/debug; configure and build it first). The test measures each host run with
# wait4(2)'s maximum resident set size.
#
#   bash scripts/hostile_memory.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/debug}"
"$build/tests/morvane_tests" --gtest_filter='HostileInput.*' | sed -n 's/^hostile input: //p'
