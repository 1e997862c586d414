#!/usr/bin/env bash
# The Windows package for the tests that run it under Wine.
#   windows_package.sh make FOLDER            makes the zip and the installer (scripts/package-windows.sh,
#                                             no dependency built), unpacks the zip into FOLDER,
#                                             replacing it, and copies the installer to FOLDER-setup.exe
#   windows_package.sh run FOLDER COMMAND...  runs COMMAND once FOLDER holds the unpacked package
# Both end with 77 (skipped), saying why in one line, where the dependency cache of
# scripts/windows-deps.sh is missing: it is built once per machine (about an hour), never by the
# tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mode=$1 folder=$2
shift 2

if ! "$root/scripts/windows-deps.sh" --check >/dev/null 2>&1; then
  echo "SKIPPED: the Windows dependency cache is missing, so the Windows package cannot be made" \
       "(run scripts/windows-deps.sh once: about an hour on two cores)" >&2
  exit 77
fi

case "$mode" in
  make)
    zip=$("$root/scripts/package-windows.sh" --cached-only | tail -n 1)
    rm -rf "$folder" && mkdir -p "$folder"
    (cd "$folder" && cmake -E tar xf "$zip")
    # The zip holds one folder, orv-upscaler-<version>; the tests find the programs in FOLDER.
    inner=("$folder"/orv-upscaler-*)
    mv "${inner[0]}"/* "$folder/" && rmdir "${inner[0]}"
    echo "unpacked $zip into $folder"
    cp "${zip%.zip}-setup.exe" "$folder-setup.exe"
    echo "copied the installer to $folder-setup.exe"
    ;;
  run)
    if [ ! -f "$folder/orv-upscaler.exe" ] || [ ! -f "$folder/orv-upscale.exe" ]; then
      echo "$folder holds no unpacked package: the test windows_package_made failed" >&2
      exit 1
    fi
    exec "$@"
    ;;
  *) echo "usage: $0 make|run FOLDER [COMMAND...]" >&2; exit 2 ;;
esac
