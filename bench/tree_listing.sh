#!/usr/bin/env bash
# What listing a large folder tree costs each run of a split job: every shard walks the whole
# tree, reads the first bytes of every file and names every result before it takes its share.
# Makes COUNT files with a photo's first bytes in folders of 100 (only the last, by path, is a
# real photo), then times orv-upscale --shard COUNT-1/COUNT over that tree (which lists all and
# upscales the last one) against the same run over a tree of that one photo, three times each.
#   bench/tree_listing.sh [BUILD_DIR] [COUNT]    (COUNT: 100000 by default)
set -euo pipefail
build=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)
count=${2:-100000}
tool="$build/bin/orv-upscale"
model="$build/test-data/tiny-x4.onnx"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/big" "$work/one/zz"
python3 - "$work/big" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
head = b"\x89PNG\r\n\x1a\n" + b"\0" * 24
for i in range(count - 1):
    folder = os.path.join(root, "card%04d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "IMG_%06d.png" % i), "wb") as f:
        f.write(head)
PY
convert -size 64x48 plasma: "$work/one/zz/real.png"
cp -r "$work/one/zz" "$work/big/zz"

now() { date +%s.%N; }
timed() {  # tree shard: prints the run's seconds
  rm -rf "$work/out"
  local start
  start=$(now)
  "$tool" --model "$model" --shard "$2" "$1" "$work/out" 2>/dev/null
  awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }'
}
big=() one=()
for _ in 1 2 3; do
  big+=("$(timed "$work/big" "$((count - 1))/$count")")
  one+=("$(timed "$work/one" 0/1)")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
a=$(median "${big[@]}") b=$(median "${one[@]}")
printf '%d files listed, one upscaled: %.2f s\none photo alone:                %.2f s\nlisting and naming:             %.2f s (%.1f us a file)\n' \
  "$count" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a - b }')" \
  "$(awk -v a="$a" -v b="$b" -v n="$count" 'BEGIN { print (a - b) / n * 1e6 }')"
