#!/usr/bin/env bash
# Builds and runs every test: native, under Wine (Windows build), AddressSanitizer +
# UBSan, ThreadSanitizer and the bounded fuzz runs. Exits non-zero when any fails.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$root/scripts/install-deps.sh" || exit 1

declare -a summary=()
declare -a failures=()
failed=0
step() {  # step <name> <command...>
  local name="$1"; shift
  local t0=$SECONDS
  echo "=== $name"
  if "$@"; then
    summary+=("PASS  $name ($((SECONDS - t0)) s)")
  else
    summary+=("FAIL  $name ($((SECONDS - t0)) s)")
    failed=1
  fi
}

# Sanitizer and fuzz builds use clang (libFuzzer); CMakeLists.txt sets their -O1.
sanitizer_flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

ctest_run() {  # ctest_run <dir> [ctest args...]
  local dir="$1"; shift
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$dir" -j "$jobs" --timeout 300 --output-on-failure "$@"
  local rc=$?
  # The names of the failed tests go into the summary too: a log read from its end
  # still says what failed.
  if [[ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]]; then
    failures+=("$(basename "$dir"): $(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd' ')")
  fi
  return $rc
}

native() {
  local d="$build_root/native"
  configure "$d" && cmake --build "$d" -j "$jobs" && ctest_run "$d"
}

windows() {
  local d="$build_root/windows-tests"
  configure "$d" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" || return 1
  cmake --build "$d" -j "$jobs" || return 1
  wine_start
  ctest_run "$d" --timeout 600
  local rc=$?
  # The servers of the prefixes at other DPIs, should a run have stopped before its cleanup.
  for prefix in "$d"/wine-dpi/*; do
    if [[ -d "$prefix" ]]; then sh "$root/scripts/wine-dpi.sh" stop "$prefix"; fi
  done
  wine_stop
  return $rc
}

asan() {
  local d="$build_root/asan"
  configure "$d" "${sanitizer_flags[@]}" \
    -DMORVEX_SANITIZE=address,undefined -DMORVEX_BENCH=OFF || return 1
  cmake --build "$d" -j "$jobs" --target tests_core || return 1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest_run "$d" -L core
}

tsan() {
  local d="$build_root/tsan"
  configure "$d" "${sanitizer_flags[@]}" \
    -DMORVEX_SANITIZE=thread -DMORVEX_BENCH=OFF || return 1
  cmake --build "$d" -j "$jobs" --target tests_threads || return 1
  TSAN_OPTIONS=halt_on_error=1 ctest_run "$d" -L threads
}

fuzz() {
  local d="$build_root/fuzz"
  configure "$d" "${sanitizer_flags[@]}" \
    -DMORVEX_FUZZ=ON -DMORVEX_SANITIZE=address,undefined -DMORVEX_TESTS=OFF -DMORVEX_BENCH=OFF || return 1
  cmake --build "$d" -j "$jobs" --target fuzz_targets || return 1
  if [[ -z "$(ctest --test-dir "$d" -N -L fuzz | grep 'Test *#')" ]]; then return 0; fi
  ctest_run "$d" -L fuzz
}

step "native tests" native
step "windows tests under Wine" windows
step "AddressSanitizer + UBSan tests" asan
step "ThreadSanitizer tests" tsan
step "fuzz runs" fuzz

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
if [[ ${#failures[@]} -gt 0 ]]; then
  echo "failed tests:"
  printf '  %s\n' "${failures[@]}"
fi
exit $failed
