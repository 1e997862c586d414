#!/usr/bin/env bash
# Many photos in one run against one run per photo: 20 photos of 64 x 64 with the small test
# model (tiny-x4), orv-upscale INPUT... FOLDER against 20 runs of orv-upscale INPUT OUTPUT,
# alternated three times. Prints the medians and their ratio; the session built once should make
# the single run take at most half the time of the separate runs.
#   bench/many_photos.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)
tool="$build/bin/orv-upscale"
model="$build/test-data/tiny-x4.onnx"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq -w 1 20); do convert -seed "$i" -size 64x64 plasma: "$work/photo$i.png" 2>/dev/null; done

now() { date +%s.%N; }
one_run=() separate=()
for round in 1 2 3; do
  rm -rf "$work/one" "$work/separate" && mkdir "$work/one" "$work/separate"
  start=$(now)
  "$tool" --model "$model" "$work"/photo*.png "$work/one" 2>/dev/null
  one_run+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')")
  start=$(now)
  for photo in "$work"/photo*.png; do
    "$tool" --model "$model" "$photo" "$work/separate/$(basename "$photo" .png)_upscaled.png" 2>/dev/null
  done
  separate+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')")
  cmp -s <(cd "$work/one" && cat ./*) <(cd "$work/separate" && cat ./*) || { echo "results differ" >&2; exit 1; }
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
a=$(median "${one_run[@]}") b=$(median "${separate[@]}")
printf 'one run of 20 photos: %.2f s\n20 separate runs:     %.2f s\nratio:                %.3f (bar: at most 0.5)\n' \
  "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
