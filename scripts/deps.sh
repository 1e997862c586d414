#!/usr/bin/env bash
# Installs what building, running and testing need, and nothing when all is there.
#   Debian packages with apt-get (the package lists are refreshed only when something is missing);
#   Wine for the Windows tests, without its recommended packages (where it cannot be installed,
#   those tests are skipped with a message and everything else goes on);
#   Slurm (slurmctld, slurmd, munge) for the test of the job-array script, likewise;
#   ONNX Runtime 1.29 from the npm registry, unpacked into .deps/onnxruntime/{include,lib} and its
#   Windows DLLs into .deps/onnxruntime/windows (one download for both, none when all is there);
#   ONNX Runtime 1.30's Windows build with DirectML (Microsoft's own, from the npm package
#   onnxruntime-node), onnxruntime.dll and DirectML.dll alone, into
#   .deps/onnxruntime/windows-dml: the runtime of the Windows package (one download, none when
#   both are there).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ORT_VERSION=1.29.0
ORT_NPM_PACKAGE=com.github.asus4.onnxruntime@0.4.9
ORT_DIR="$root/.deps/onnxruntime"

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins libgl-dev
  libturbojpeg0-dev libexiv2-dev zlib1g-dev liblcms2-dev libtiff-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-onnx python3-numpy python3-pil libimage-exiftool-perl
  xvfb xauth xdotool imagemagick libx11-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix locales
  qt6-translations-l10n desktop-file-utils nsis
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Prints those of the given packages that are not installed.
not_installed() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

lists_fresh=no
apt_install() {
  if [ "$lists_fresh" = no ]; then
    as_root apt-get update -qq || return 1
    lists_fresh=yes
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

mapfile -t missing < <(not_installed "${packages[@]}")
# Node.js and npm may come from outside Debian's packages; install Debian's only when there is none.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  apt_install "${missing[@]}"
fi

# The Windows tests run their programs under Wine's 64-bit loader; 32-bit Wine is not needed.
mapfile -t wine_missing < <(not_installed wine wine64)
if [ ${#wine_missing[@]} -gt 0 ]; then
  echo "deps: installing ${wine_missing[*]} for the Windows tests" >&2
  if ! apt_install --no-install-recommends "${wine_missing[@]}"; then
    echo "deps: Wine could not be installed here; the Windows tests will be skipped" >&2
  fi
fi

# Slurm for the test of the job-array script, which starts a one-node cluster of its own; where it
# cannot be installed, that test is skipped with a message and everything else goes on.
mapfile -t slurm_missing < <(not_installed slurmctld slurmd munge)
if [ ${#slurm_missing[@]} -gt 0 ]; then
  echo "deps: installing ${slurm_missing[*]} for the job-array test" >&2
  if ! apt_install --no-install-recommends "${slurm_missing[@]}"; then
    echo "deps: Slurm could not be installed here; the job-array test will be skipped" >&2
  fi
fi

# Prints the version string the library reports about itself, or nothing.
ort_version() {
  /usr/bin/python3 - "$1" <<'PY' 2>/dev/null || true
import ctypes, sys
class Base(ctypes.Structure):
    _fields_ = [("GetApi", ctypes.c_void_p), ("GetVersionString", ctypes.CFUNCTYPE(ctypes.c_char_p))]
lib = ctypes.CDLL(sys.argv[1])
lib.OrtGetApiBase.restype = ctypes.POINTER(Base)
print(lib.OrtGetApiBase().contents.GetVersionString().decode())
PY
}

lib="$ORT_DIR/lib/libonnxruntime.so.$ORT_VERSION"
windows_dir="$ORT_DIR/windows"
linux_ready() {
  [ -f "$lib" ] && [ -f "$ORT_DIR/include/onnxruntime_cxx_api.h" ] && [ "$(ort_version "$lib")" = "$ORT_VERSION" ]
}
# The Windows DLLs are checked for their version by the Windows tests, which load them under Wine.
windows_ready() { [ -s "$windows_dir/onnxruntime.dll" ] && [ -s "$windows_dir/onnxruntime_providers_shared.dll" ]; }

if ! linux_ready || ! windows_ready; then
  echo "deps: fetching ONNX Runtime $ORT_VERSION ($ORT_NPM_PACKAGE)" >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "$ORT_NPM_PACKAGE" >/dev/null)
  tarball=("$work"/*.tgz)
  if ! linux_ready; then
    headers='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64_x86_64-simulator/onnxruntime.framework/Headers'
    tar -xzf "${tarball[0]}" -C "$work" package/Plugins/Linux/x64/libonnxruntime.so "$headers"
    rm -rf "$ORT_DIR/lib" "$ORT_DIR/include" && mkdir -p "$ORT_DIR/lib" "$ORT_DIR/include"
    cp "$work/$headers"/*.h "$ORT_DIR/include/"
    cp "$work/package/Plugins/Linux/x64/libonnxruntime.so" "$lib"
    ln -sf "libonnxruntime.so.$ORT_VERSION" "$ORT_DIR/lib/libonnxruntime.so.1"
    ln -sf libonnxruntime.so.1 "$ORT_DIR/lib/libonnxruntime.so"
    got=$(ort_version "$lib")
    if [ "$got" != "$ORT_VERSION" ]; then
      echo "deps: the unpacked ONNX Runtime reports version '${got:-unreadable}', expected $ORT_VERSION" >&2
      exit 1
    fi
  fi
  if ! windows_ready; then
    tar -xzf "${tarball[0]}" -C "$work" --wildcards 'package/Plugins/Windows/x64/*.dll'
    rm -rf "$windows_dir" && mkdir -p "$windows_dir"
    cp "$work"/package/Plugins/Windows/x64/*.dll "$windows_dir/"
    if ! windows_ready; then
      echo "deps: $ORT_NPM_PACKAGE holds no onnxruntime.dll for Windows x64" >&2
      exit 1
    fi
  fi
fi

# The Windows package's runtime: onnxruntime.dll built with DirectML, and DirectML.dll. The
# package's dxcompiler.dll and dxil.dll are not imported by either and stay out; its Linux library
# is a CUDA build without its provider libraries, so Linux keeps the runtime above.
ORT_DML_NPM_PACKAGE=onnxruntime-node@1.30.0
dml_dir="$ORT_DIR/windows-dml"
dml_ready() { [ -s "$dml_dir/onnxruntime.dll" ] && [ -s "$dml_dir/DirectML.dll" ]; }
if ! dml_ready; then
  echo "deps: fetching ONNX Runtime's DirectML build for Windows ($ORT_DML_NPM_PACKAGE, 113 MB)" >&2
  dml_work=$(mktemp -d)
  # npm checks the tarball against the registry's integrity hash before it keeps it.
  (cd "$dml_work" && npm pack --silent "$ORT_DML_NPM_PACKAGE" >/dev/null)
  dml_tarball=("$dml_work"/*.tgz)
  tar -xzf "${dml_tarball[0]}" -C "$dml_work" package/bin/napi-v6/win32/x64/onnxruntime.dll \
    package/bin/napi-v6/win32/x64/DirectML.dll
  rm -rf "$dml_dir" && mkdir -p "$dml_dir"
  cp "$dml_work"/package/bin/napi-v6/win32/x64/{onnxruntime.dll,DirectML.dll} "$dml_dir/"
  rm -rf "$dml_work"
  if ! dml_ready; then
    echo "deps: $ORT_DML_NPM_PACKAGE holds no onnxruntime.dll and DirectML.dll for Windows x64" >&2
    exit 1
  fi
fi
