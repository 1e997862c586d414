#!/usr/bin/env bash
# What hostile downloads and weight files cost orv-upscale --install-model: against a local
# server (bench/hostile_download_server.py), each answer's peak memory (maximum resident set
# size, from /usr/bin/time -v), wall time, exit status and the one line it ends with; then a
# 64 MB zip of 4,070 entries that all cover the same bytes (each CRC correct), installed whole and
# interrupted by one SIGINT after SIGINT_AFTER seconds (0.15). The trickle waits for the stall
# rule: about a minute.
#   bench/download_limits.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
tool="$build/bin/orv-upscale"
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export APPDATA="$work/appdata"

# The overlapping zip: local headers back to back, then the payload; every entry runs to its end.
python3 - "$work/overlap.pth" <<'EOF'
import ctypes, struct, sys, zlib
z = ctypes.CDLL("libz.so.1")
z.crc32_combine.restype = ctypes.c_ulong
z.crc32_combine.argtypes = [ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long]
count, total = 4070, 64 << 20
names = [b"archive/data/%d" % i for i in range(count)]
headers = [struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 8, 0, 0, 0, 0, 0, len(n), 0) + n for n in names]
start = sum(len(h) for h in headers)
payload = bytes(total - start - count * 70 - 22)  # within the weight files' 64 MB
# Each entry's data is the following headers and the payload; CRCs from the end backwards.
crcs, sizes = [0] * count, [0] * count
crc, size = zlib.crc32(payload), len(payload)
for i in range(count - 1, -1, -1):
    crcs[i], sizes[i] = crc, size
    if i > 0:
        crc = z.crc32_combine(zlib.crc32(headers[i]), crc, size)
        size += len(headers[i])
offset, directory = 0, b""
for i, n in enumerate(names):
    directory += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, 8, 0, 0, crcs[i], sizes[i], sizes[i],
                             len(n), 0, 0, 0, 0, 0, offset) + n
    offset += len(headers[i])
body = b"".join(headers) + payload
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), len(body), 0)
open(sys.argv[1], "wb").write(body + directory + end)
EOF

coproc SERVER { exec python3 "$here/hostile_download_server.py" "$work"; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"

# Runs the tool under /usr/bin/time; prints the peak memory, the time, the status and its last line.
measure() {
  local label=$1; shift
  local status=0
  /usr/bin/time -v -o "$work/time" "$tool" "$@" 2>"$work/errors" || status=$?
  local peak wall
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f MB", $2 / 1024 }' "$work/time")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time")
  printf '%-22s peak %7s  wall %8s  exit %3s  %s\n' "$label" "$peak" "$wall" "$status" "$(tail -n 1 "$work/errors" | tr -d '\r')"
  if grep -q secret "$work/errors"; then echo "  the password was shown on standard error" >&2; fi
}

address="http://127.0.0.1:$port"
measure "endless 404" --install-model "$address/endless-404"
measure "endless 500" --install-model "$address/endless-500"
measure "endless 200" --install-model "$address/endless"
measure "300 MB, no length" --install-model "$address/unknown-300mb"
measure "gzip bomb" --install-model "$address/gzip-bomb"
measure "with a password" --install-model "http://user:secret@127.0.0.1:$port/missing.pth"
measure "overlapping zip" --install-model "$work/overlap.pth"
measure "zip by download" --install-model "$address/overlap.pth"

# One SIGINT a moment into the overlapping zip's install: the time until the tool exits.
start=$(date +%s.%N)
"$tool" --install-model "$work/overlap.pth" 2>"$work/errors" &
pid=$!
sleep "${SIGINT_AFTER:-0.15}"
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
printf '%-22s %.2f s after the start, exit %s: %s\n' "one SIGINT at ${SIGINT_AFTER:-0.15} s" \
  "$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')" "$status" "$(tail -n 1 "$work/errors")"

measure "trickle, 1 byte/s" --install-model "$address/trickle"
