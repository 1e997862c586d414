#!/usr/bin/env bash
# Builds the workspace and processing tests with ThreadSanitizer into build-tsan/ and runs them
# with the suppressions of tests/tsan.supp (reports inside libraries that are not instrumented).
# Not part of test.sh: the instrumented build and run take far longer than the suite.
#   scripts/tsan.sh                       both test programs
#   scripts/tsan.sh --gtest_filter=Jobs*  any GoogleTest option, passed to each
# Environment: ORV_TSAN_BUILD (the build folder), ORV_TSAN_JOBS (parallel compiles, default 2).
# Ends with 1 when a test fails or ThreadSanitizer reports anything not suppressed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
build="${ORV_TSAN_BUILD:-$root/build-tsan}"
extra=()
if command -v ccache >/dev/null; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root"
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DORV_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_BENCH=OFF \
    "${extra[@]}" >/dev/null
fi
nice cmake --build "$build" --target workspace_tests processing_tests orv_test_models -j "${ORV_TSAN_JOBS:-2}"

export QT_QPA_PLATFORM=offscreen
export ORV_TEST_DATA="$build/test-data"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# Every report is written (halt_on_error=0) and counted; exitcode=66 tells a report from a failed test.
export TSAN_OPTIONS="second_deadlock_stack=1 halt_on_error=0 exitcode=66 suppressions=$root/tests/tsan.supp ${TSAN_OPTIONS:-}"
status=0
cd "$build/bin"  # the tests run beside the resources
for program in processing_tests workspace_tests; do
  log="$build/tsan-$program.log"
  code=0
  "./$program" "$@" >"$log" 2>&1 || code=$?
  reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
  echo "$program: exit $code, $reports ThreadSanitizer report(s) not suppressed (log: $log)"
  if [ "$code" -ne 0 ] || [ "$reports" -ne 0 ]; then status=1; fi
done
exit "$status"
