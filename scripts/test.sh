#!/usr/bin/env bash
# Builds and runs every test: native, under Wine (Windows build), AddressSanitizer +
# UBSan, ThreadSanitizer and the bounded fuzz runs. Exits non-zero when any fails, or
# when a test is skipped without saying why. Arguments pick some of the builds:
#   ./scripts/test.sh [native] [windows] [asan] [tsan] [fuzz]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$root/scripts/install-deps.sh" || exit 1

declare -a summary=()
declare -a failures=()
declare -a reasons=()
declare -a counts=()
declare -a notes=()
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

declare -a skipped=()
unexplained=0

# The skipped tests of a run, one "name<TAB>reason" line each: GoogleTest cases from the
# XML results (under Wine one CTest test runs a whole program, whose skips CTest never
# sees), other CTest tests from CTest's list of tests that did not run, with the last
# line they printed as the reason.
skips_of() {  # skips_of <dir> <ctest output file>
  local dir="$1" out="$2"
  if [[ -d "$dir/gtest-results" ]]; then
    find "$dir/gtest-results" -name '*.xml' -print0 | xargs -0 -r awk '
      function attr(line, key,   m) {
        if (match(line, " " key "=\"[^\"]*\"")) return substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
        return ""
      }
      function text(s) {
        gsub(/&#x0A;|&#x0D;|&#x09;/, " ", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
        gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&amp;/, "\\&", s)
        gsub(/^ +| +$/, "", s)
        return s
      }
      /<testcase / { skip = attr($0, "result") == "skipped"; name = attr($0, "classname") "." attr($0, "name")
                     if (skip && $0 ~ /\/>[ \t]*$/) { print name "\t"; skip = 0 } }
      /<skipped message=/ && skip {
        m = attr($0, "message"); sub(/^[^&]*&#x0A;/, "", m)   # the file and line come first
        print name "\t" text(m); skip = 0 }'
  fi
  [[ -f "$out" ]] || return 0
  local name
  sed -n 's/^ *[0-9]* - \(.*\) (Skipped)$/\1/p' "$out" | while read -r name; do
    if [[ -f "$dir/gtest-results/$name.xml" ]]; then
      continue  # a GoogleTest case: listed from its XML above
    fi
    printf '%s\t%s\n' "$name" "$(awk -v n="$name" '
      $0 ~ "Test: " n "$" { on = 1 } on && /^Output:/ { grab = 1; next }
      grab && /^<end of output>/ { exit } grab && NF && !/^-+$/ { last = $0 } END { print last }' \
      "$dir/Testing/Temporary/LastTest.log")"
  done
}

# Why a test failed, in a few lines of what it printed: its failure lines and how it
# ended, so a log read from its end says why as well as what.
failure_lines() {  # failure_lines <dir> <test name>
  awk -v n="$2" '
    $0 ~ "Test: " n "$" { on = 1 } on && /^Output:/ { grab = 1; next }
    grab && /^<end of output>/ { exit }
    grab && NF && !/^-+$/ {
      if ($0 ~ /Failure|FAILED|[Ee]rror|[Ee]xpected|Which is|Value of|Actual|[Tt]imeout|fail/ && picked < 20) keep[picked++] = $0
      tail[t++ % 6] = $0 }
    END { for (i = 0; i < picked; i++) { print keep[i]; shown[keep[i]] = 1 }
          for (i = (t > 6 ? t - 6 : 0); i < t; i++) if (!(tail[i % 6] in shown)) print tail[i % 6] }' \
    "$1/Testing/Temporary/LastTest.log"
}

ctest_run() {  # ctest_run <dir> [ctest args...]
  local dir="$1"; shift
  local label
  label="$(basename "$dir")"
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  rm -rf "$dir/gtest-results"
  ctest --test-dir "$dir" -j "$jobs" --timeout 300 --output-on-failure "$@" | tee "$dir/ctest-output.txt"
  local rc=$?
  # The names of the failed tests go into the summary too: a log read from its end
  # still says what failed.
  if [[ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]]; then
    failures+=("$label: $(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd' ')")
    local name line
    while IFS= read -r name; do
      reasons+=("--- $label: $name")
      if grep -qE "#[0-9]+: $name \.* *\*\*\*Timeout" "$dir/ctest-output.txt"; then
        reasons+=("    timed out: it was still running at the per-test limit")
      fi
      while IFS= read -r line; do reasons+=("    $line"); done < <(failure_lines "$dir" "$name")
    done < <(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log")
  fi
  # What ran, and every skip by name with its reason; a skip without one is a failure.
  local tests cases skips line
  tests="$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$dir/ctest-output.txt" | tail -1)"
  cases=0
  if [[ -d "$dir/gtest-results" ]]; then
    cases="$(find "$dir/gtest-results" -name '*.xml' -print0 | xargs -0 -r cat | grep -c '<testcase .*status="run"')"
  fi
  skips="$(skips_of "$dir" "$dir/ctest-output.txt" | sort -u)"
  local count=0
  while IFS= read -r line; do
    [[ -n "$line" ]] || continue
    count=$((count + 1))
    if [[ -z "${line#*$'\t'}" ]]; then
      skipped+=("$label: ${line%%$'\t'*}: UNEXPLAINED (the skip gives no reason)")
      unexplained=$((unexplained + 1))
      rc=1
    else
      skipped+=("$label: ${line%%$'\t'*}: ${line#*$'\t'}")
    fi
  done <<<"$skips"
  counts+=("$label: ${tests:-0} CTest tests (${cases} GoogleTest cases), $count skipped")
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
  local holder="$d/tools/hold_desktop/morvex_hold_desktop.exe"
  # A server of ours left running would keep its own output: this run's starts afresh.
  wine_env
  windows_servers_stop "$d"
  rm -f "$build_root/wineserver.log" "$d"/wine-dpi/*/wineserver.log
  wine_start "$holder"
  local runs=${#counts[@]} failed_before=${#failures[@]} reasons_before=${#reasons[@]}
  wine_watch "$holder" &
  local watch=$!
  ctest_run "$d"
  local rc=$?
  kill "$watch" 2>/dev/null
  wait "$watch" 2>/dev/null
  # Wine's own server can crash (Wine 8: "wineserver crashed, please enable coredumps");
  # whatever ran in its prefix then fails or hangs with it, whatever it tests. Those
  # tests run once more, with fresh servers, and the summary says so.
  local list="$d/Testing/Temporary/LastTestsFailed.log"
  if [[ $rc -ne 0 && -s "$list" ]] && grep -qs crashed "$build_root/wineserver.log" "$d"/wine-dpi/*/wineserver.log; then
    local again pattern
    again="$(cut -d: -f2- "$list" | paste -sd' ')"
    pattern="$(cut -d: -f2- "$list" | paste -sd'|')"
    notes+=("windows-tests: Wine's server crashed during the run; the tests that failed then ran once more: $again")
    failures=("${failures[@]:0:$failed_before}")
    reasons=("${reasons[@]:0:$reasons_before}")
    windows_servers_stop "$d"
    wine_start "$holder"
    ctest_run "$d" -R "^($pattern)\$"
    rc=$?
    counts=("${counts[@]:0:$((runs + 1))}")  # what the whole run ran
    mapfile -t skipped < <(printf '%s\n' "${skipped[@]}" | awk 'NF && !seen[$0]++')
  fi
  local log
  for log in "$build_root/wineserver.log" "$d"/wine-dpi/*/wineserver.log; do
    if [[ -s "$log" ]]; then
      notes+=("windows-tests: Wine's server wrote (${log#"$root"/}): $(head -3 "$log" | paste -sd' ')")
    fi
  done
  windows_servers_stop "$d"
  return $rc
}

# Should the server of the run's prefix crash, the Wine processes it served (the tests
# then running, which would hang to the time limit) are ended at once, and a fresh
# server with the desktop holder is started for the tests after them (a server one of
# them started itself would hold that test's output pipe).
wine_watch() {  # wine_watch <holder.exe>   (in the background, killed after the run)
  local log="$build_root/wineserver.log" seen=0 now p
  while sleep 0.2; do
    now="$(grep -cs crashed "$log")"
    [[ "${now:-0}" -gt "$seen" ]] || continue
    seen="$now"
    for p in /proc/[0-9]*; do
      [[ "$(readlink "$p/exe" 2>/dev/null)" == /usr/lib/wine/* ]] || continue
      if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then kill -9 "${p#/proc/}" 2>/dev/null; fi
    done
    wine_start "$1"
  done
}

# The servers of the run's prefixes: the one at the display's DPI and those at others
# (should a run have stopped before its cleanup).
windows_servers_stop() {  # windows_servers_stop <dir>
  local prefix
  for prefix in "$1"/wine-dpi/*; do
    if [[ -d "$prefix" ]]; then sh "$root/scripts/wine-dpi.sh" stop "$prefix"; fi
  done
  wine_stop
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

# Every build by default; or only those named: ./scripts/test.sh native windows
wanted() { [[ ${#selected[@]} -eq 0 ]] || [[ " ${selected[*]} " == *" $1 "* ]]; }
selected=("$@")
for name in "${selected[@]}"; do
  case "$name" in
    native | windows | asan | tsan | fuzz) ;;
    *) echo "test.sh: no build \"$name\" (native, windows, asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
done
if wanted native; then step "native tests" native; fi
if wanted windows; then step "windows tests under Wine" windows; fi
if wanted asan; then step "AddressSanitizer + UBSan tests" asan; fi
if wanted tsan; then step "ThreadSanitizer tests" tsan; fi
if wanted fuzz; then step "fuzz runs" fuzz; fi

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "tests run:"
printf '  %s\n' "${counts[@]}"
echo "skipped tests: ${#skipped[@]}, $unexplained unexplained"
if [[ ${#skipped[@]} -gt 0 ]]; then printf '  %s\n' "${skipped[@]}"; fi
if [[ ${#notes[@]} -gt 0 ]]; then
  echo "notes:"
  printf '  %s\n' "${notes[@]}"
fi
if [[ ${#failures[@]} -gt 0 ]]; then
  echo "failed tests:"
  printf '  %s\n' "${failures[@]}"
  echo "why they failed:"
  printf '%s\n' "${reasons[@]}"
fi
exit $failed
