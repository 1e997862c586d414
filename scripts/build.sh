#!/usr/bin/env bash
# Configures and builds into build/ (or build-asan/ with --sanitize). Used by run.sh and test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build="$root/build-asan"
  extra=(-DORV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  shift
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" >/dev/null
fi
cmake --build "$build" "$@"
