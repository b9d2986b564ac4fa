#!/usr/bin/env bash
# Builds the libFuzzer targets ("fuzz" preset) and runs each for a given time.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 60 seconds, every target)
#
# FUZZ_JOBS=2 runs two targets at a time (default 1). Each target starts from its committed seeds
# in fuzz/corpus/<target> (read only) and keeps what it learns in build/fuzz/work/<target>; crash
# inputs go to build/fuzz/artifacts/<target>/, the full output to build/fuzz/logs/<target>.log.
# Prints one line per target with its executions and outcome; exits 1 if any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(config request manifest envelope apply)
jobs="${FUZZ_JOBS:-1}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

build=build/fuzz
mkdir -p "$build/logs"

run_target() {
  local target="$1"
  local work="$build/work/$target" artifacts="$build/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  # -timeout: one input that takes seconds is a finding too (a loop that never ends).
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1
}

summary() {
  local target="$1" status="$2" log="$build/logs/$1.log"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [[ "$status" == 0 ]]; then
    printf 'fuzz %-9s %10s executions in %ss, no finding\n' "$target" "${runs:-?}" "$seconds"
  else
    printf 'fuzz %-9s FAILED after %s executions: see %s and %s\n' "$target" "${runs:-?}" "$log" \
      "$build/artifacts/$target/"
    grep -m1 -E 'ERROR|SUMMARY|fuzz_[a-z]+:' "$log" || true
  fi
}

declare -A pids=()
failed=0
finish_one() {
  local target
  for target in "${!pids[@]}"; do
    if ! kill -0 "${pids[$target]}" 2>/dev/null; then
      local status=0
      wait "${pids[$target]}" || status=$?
      summary "$target" "$status"
      [[ "$status" == 0 ]] || failed=1
      unset "pids[$target]"
      return
    fi
  done
  sleep 1
}

for target in "${targets[@]}"; do
  while ((${#pids[@]} >= jobs)); do finish_one; done
  run_target "$target" &
  pids[$target]=$!
done
while ((${#pids[@]})); do finish_one; done
exit "$failed"
