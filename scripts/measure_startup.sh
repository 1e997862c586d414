#!/usr/bin/env bash
# Measures the time from process start to the main window being shown, under a virtual display.
#   scripts/measure_startup.sh [RUNS] [program arguments...]
# Each run prints "main window shown after N ms" and the exit code after a close request.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-10}
shift || true
"$root/scripts/deps.sh"
"$root/scripts/build.sh" --target orv-upscaler
probe="$root/build/window_probe"
if [ ! -x "$probe" ] || [ "$root/tools/window_probe.c" -nt "$probe" ]; then
  cc -O2 -o "$probe" "$root/tools/window_probe.c" -lX11
fi
appdata=$(mktemp -d)
trap 'rm -rf "$appdata"' EXIT
for _ in $(seq "$runs"); do
  APPDATA="$appdata" xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$probe" -close -wait 300 -- "$root/build/bin/orv-upscaler" "$@"
done
