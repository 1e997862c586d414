#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program with the given arguments, e.g.
#   scripts/run.sh --language DE --input photo.jpg
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" --target orv-upscaler
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found; start it in a virtual one: xvfb-run -a scripts/run.sh $*" >&2
  exit 1
fi
exec "$root/build/bin/orv-upscaler" "$@"
