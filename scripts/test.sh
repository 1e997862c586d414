#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh                 all tests
#   scripts/test.sh --sanitize      the same, built with AddressSanitizer and UBSan (build-asan/)
#   scripts/test.sh -R Resampler    only tests whose name matches (any ctest option)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$root/build-asan"
  "$root/scripts/build.sh" --sanitize
else
  "$root/scripts/build.sh"
fi
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
cd "$build"
status=0
ctest --output-on-failure --timeout 600 "$@" || status=$?
# ctest shows no reason for a skipped test; this one matters enough to be said.
if ! "$root/scripts/windows-deps.sh" --check >/dev/null 2>&1; then
  echo "NOTE: the Windows package tests (windows_package_*) were skipped: the dependency cache of" \
       "scripts/windows-deps.sh is missing on this machine (build it once: about an hour)" >&2
fi
exit "$status"
