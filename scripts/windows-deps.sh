#!/usr/bin/env bash
# Builds the libraries the Windows package is made with, cross-compiled with MinGW-w64 from
# Debian's source packages, once per machine, into a cache outside the clone:
#   qtbase           Qt Core, Gui, Widgets, Network (Schannel), the windows and offscreen
#                    platform plug-ins, the gif, ico and jpeg image plug-ins
#   libjpeg-turbo    TurboJPEG, and libjpeg for libtiff
#   tiff             libtiff, which reads TIFF photos for the program and for Qt's TIFF plug-in
#   qtimageformats   the WebP and TIFF image plug-ins alone (with their own libwebp, and libtiff
#                    from the part above, so the package holds one libtiff)
#   expat, exiv2     Exiv2 0.27 with wide-character paths
#   lcms2            LittleCMS, which converts CMYK and grey photos through their profiles
# zlib is Debian's libz-mingw-w64-dev.
#
#   scripts/windows-deps.sh           builds what the cache lacks, then prints where each part is
#   scripts/windows-deps.sh --check   builds nothing: prints where each part is, or exits with 3
#                                     and names the first part the cache lacks
#
# On standard output, one line per part: <part>=<folder>. Progress and timings go to standard
# error, each build's whole output to <folder>.log.
#
# Every part has its own folder, named by the Debian version of its source and a hash of its
# recipe (the build function below as bash prints it, so comments do not count), the helpers it
# uses, the toolchain file, the compiler's version and the folders of the parts it is built on.
# A changed recipe or source version builds that part, and what is built on it, again; a clean
# clone on the same machine finds the folders again. A folder counts only once its build has
# finished (the file .complete in it). A build that was stopped resumes where it stopped: its
# unpacked source and build folder stay under <cache>/build/ until the part is installed. The cache folder is /var/cache/orv-upscaler unless
# ORV_WINDOWS_CACHE names another; ORV_BUILD_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

check_only=no
case "${1:-}" in
  --check) check_only=yes ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

cache="${ORV_WINDOWS_CACHE:-/var/cache/orv-upscaler}"
jobs="${ORV_BUILD_JOBS:-$(nproc)}"
triple=x86_64-w64-mingw32

# Debian source packages and the exact versions the recipes are made for.
declare -A source_package=(
  [qtbase]=qt6-base [qtimageformats]=qt6-imageformats [libjpeg_turbo]=libjpeg-turbo [tiff]=tiff
  [expat]=expat [exiv2]=exiv2 [lcms2]=lcms2)
declare -A source_version=(
  [qtbase]=6.4.2+dfsg-10 [qtimageformats]=6.4.2-1 [libjpeg_turbo]=1:2.1.5-2 [tiff]=4.5.0-6+deb12u4
  [expat]=2.5.0-1+deb12u2 [exiv2]=0.27.6-1 [lcms2]=2.14-2+deb12u1)
# The parts each part is built on, and the order they are built in.
declare -A built_on=([qtbase]="" [libjpeg_turbo]="" [tiff]=libjpeg_turbo [qtimageformats]="qtbase tiff" [expat]=""
                     [exiv2]=expat [lcms2]="")
parts=(qtbase libjpeg_turbo tiff qtimageformats expat exiv2 lcms2)

say() { echo "windows-deps: $*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# ---- what a part's folder is called -------------------------------------------------------------

toolchain="$root/cmake/mingw-w64.cmake"
declare -A folder=()
# The folder of one part (after those it is built on).
part_folder() {
  local part=$1 version=${source_version[$1]} key
  key=$( {
    echo "$part ${source_package[$part]} $version"
    declare -f "build_$part" run_logged unpack_source patch_line cmake_configure copy_licences
    cat "$toolchain"
    "$triple-g++-posix" -dumpfullversion
    for dependency in ${built_on[$part]}; do echo "${folder[$dependency]}"; done
  } | sha256sum | cut -c1-12)
  echo "$cache/win64/${part//_/-}-${version#*:}-$key"
}

# ---- helpers the recipes share ---------------------------------------------------------------------

# Runs a command with its output appended to the part's log; prints ninja's progress to standard
# error about every five per cent, and the log's end when the command fails.
run_logged() {
  local log=$1; shift
  local status=0
  "$@" 2>&1 | tee -a "$log" | gawk -v part="$current_part" '
    match($0, /^\[([0-9]+)\/([0-9]+)\]/, m) {
      pct = int(100 * m[1] / m[2]);
      if (pct >= shown + 5 || m[1] == m[2]) {
        shown = pct;
        printf "windows-deps: %s %3d%% (%d of %d steps)\n", part, pct, m[1], m[2] > "/dev/stderr";
        fflush("/dev/stderr")
      }
    }' || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    say "$current_part failed; the whole output is in $log"
    return "$status"
  fi
}

# Unpacks the part's Debian source (Debian's patches applied) into $work/src, unless a stopped
# build left it there.
unpack_source() {
  local part=$1 package=${source_package[$1]} version=${source_version[$1]}
  [ -f "$work/src.unpacked" ] && return 0
  local dsc="$cache/src/${package}_${version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    mkdir -p "$cache/src"
    # apt checks every file against the signed source index before it keeps it.
    (cd "$cache/src" && apt-get source --download-only -qq "$package=$version") >&2 || {
      say "could not download the Debian source $package=$version; if Debian has replaced that" \
          "version, set the new one in ${BASH_SOURCE[0]} and check the recipe against it"
      return 1
    }
  fi
  rm -rf "$work/src"
  dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null
  touch "$work/src.unpacked"
}

# Replaces line number LINE of FILE, which must read ORIGINAL, by PATCHED; nothing when it already
# reads PATCHED (a resumed build): patch_line FILE LINE ORIGINAL PATCHED
patch_line() {
  local current; current=$(sed -n "$2p" "$1")
  [ "$current" = "$4" ] && return 0
  if [ "$current" != "$3" ]; then
    say "line $2 of $1 reads '$current', not '$3': the recipe does not fit this source"
    return 1
  fi
  local file=$1 line=$2 patched=$4
  PATCHED="$patched" gawk -v n="$line" 'NR == n { print ENVIRON["PATCHED"]; next } { print }' "$file" >"$file.patched"
  mv "$file.patched" "$file"
}

# Configures a CMake project for Windows, unless a stopped build already did:
#   cmake_configure SOURCE BUILD [CMAKE ARGUMENT...]
cmake_configure() {
  local source=$1 build=$2; shift 2
  [ -f "$build/build.ninja" ] && return 0
  run_logged "$log" cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$prefix/share/mingw-w64.cmake" "-DCMAKE_INSTALL_PREFIX=$prefix" "$@"
}

# Copies licence texts into $prefix/licenses/: copy_licences FILE...
copy_licences() {
  mkdir -p "$prefix/licenses"
  cp "$@" "$prefix/licenses/"
}

# ---- the recipes: each builds from $work/src and installs into $prefix ---------------------------

build_qtbase() {
  local src="$work/src"
  unpack_source qtbase
  # Qt 6.4.2 does not build for Windows with OpenGL and Direct2D off: the software-OpenGL check
  # and the DirectWrite font database are compiled on features that are not there.
  local windows="$src/src/plugins/platforms/windows"
  patch_line "$windows/qwindowswindow.cpp" 2296 '#if QT_CONFIG(dynamicgl)' \
    '#if QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)'
  for line in 16 506; do
    patch_line "$windows/qwindowsintegration.cpp" "$line" '#if QT_CONFIG(directwrite3)' \
      '#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)'
  done
  # Host tools (moc, rcc, uic) are Debian's. Off: what the program does not use; the tablet
  # events, whose wintab headers the Debian source lacks; pkg-config, so that no host library
  # can be found. Network stays for the model download, over Windows' own TLS (Schannel).
  mkdir -p "$work/build"
  [ -f "$work/build/build.ninja" ] ||
  (cd "$work/build" && run_logged "$log" "$src/configure" -prefix "$prefix" -release -shared \
     -xplatform win32-g++ -qt-host-path /usr -nomake examples -nomake tests \
     -no-dbus -no-opengl -no-feature-vulkan -no-feature-sql -no-feature-testlib \
     -no-feature-printsupport -no-feature-tabletevent -no-feature-androiddeployqt -no-pkg-config \
     -schannel -no-openssl -no-direct2d -no-icu -no-feature-zstd \
     -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype \
     -- -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$prefix/share/mingw-w64.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  timing configure
  run_logged "$log" cmake --build "$work/build" --parallel "$jobs"
  timing build
  run_logged "$log" cmake --install "$work/build"
  copy_licences "$src"/LICENSES/LGPL-3.0-only.txt "$src"/LICENSES/GPL-3.0-only.txt \
    "$src"/LICENSES/GPL-2.0-only.txt "$src"/LICENSES/Qt-GPL-exception-1.0.txt
}

build_qtimageformats() {
  unpack_source qtimageformats
  # Only the WebP and TIFF plug-ins, with the libwebp the source brings along; the TIFF plug-in
  # uses the tiff part's libtiff (its import library must be found, or configuring fails: Qt would
  # quietly fall back to its own copy otherwise).
  [ -f "${folder[tiff]}/lib/libtiff.dll.a" ]
  run_logged "$log" "${folder[qtbase]}/bin/qt-cmake" -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DFEATURE_webp=ON -DFEATURE_system_webp=OFF -DFEATURE_tiff=ON -DINPUT_tiff=system -DFEATURE_system_tiff=ON \
    "-DTIFF_INCLUDE_DIR=${folder[tiff]}/include" "-DTIFF_LIBRARY=${folder[tiff]}/lib/libtiff.dll.a" \
    -DFEATURE_mng=OFF -DFEATURE_jasper=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  timing configure
  run_logged "$log" cmake --build "$work/build" --parallel "$jobs"
  timing build
  run_logged "$log" cmake --install "$work/build" --prefix "$prefix"
  [ -f "$prefix/plugins/imageformats/qwebp.dll" ] && [ -f "$prefix/plugins/imageformats/qtiff.dll" ]
  # The plug-in holds no libtiff of its own: it imports the tiff part's DLL.
  "$triple-objdump" -p "$prefix/plugins/imageformats/qtiff.dll" | grep 'DLL Name: libtiff' >/dev/null
  copy_licences "$work/src/src/3rdparty/libwebp/COPYING"
  mv "$prefix/licenses/COPYING" "$prefix/licenses/libwebp-COPYING.txt"
}

build_libjpeg_turbo() {
  unpack_source libjpeg_turbo
  cmake_configure "$work/src" "$work/build" -DENABLE_SHARED=ON -DENABLE_STATIC=OFF \
    -DWITH_TURBOJPEG=ON -DWITH_JPEG8=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
  timing configure
  run_logged "$log" cmake --build "$work/build" --parallel "$jobs"
  timing build
  run_logged "$log" cmake --install "$work/build"
  copy_licences "$work/src/LICENSE.md" "$work/src/README.ijg"
}

build_tiff() {
  unpack_source tiff
  # As a DLL with Deflate through Debian's MinGW-w64 zlib and JPEG through the
  # libjpeg-turbo part; none of the other optional codecs, tools, tests or documentation.
  cmake_configure "$work/src" "$work/build" "-DORV_WINDOWS_PREFIXES=${folder[libjpeg_turbo]}" \
    -DBUILD_SHARED_LIBS=ON -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dlibdeflate=OFF \
    -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dcxx=OFF -Dtiff-opengl=OFF \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dsphinx=OFF
  timing configure
  run_logged "$log" cmake --build "$work/build" --parallel "$jobs"
  timing build
  run_logged "$log" cmake --install "$work/build"
  [ -n "$(find "$prefix/bin" -maxdepth 1 -name 'libtiff*.dll' -print -quit)" ] && [ -f "$prefix/lib/pkgconfig/libtiff-4.pc" ]
  grep -q '^#define ZIP_SUPPORT 1' "$prefix/include/tiffconf.h"
  grep -q '^#define JPEG_SUPPORT 1' "$prefix/include/tiffconf.h"
  # What the DLL links privately is for static linking alone; MinGW-w64's zlib has no .pc file
  # that pkg-config could find for it.
  sed -i '/^Requires.private:/d; /^Libs.private:/d' "$prefix/lib/pkgconfig/libtiff-4.pc"
  copy_licences "$work/src/LICENSE.md"
  mv "$prefix/licenses/LICENSE.md" "$prefix/licenses/libtiff-LICENSE.md"
}

build_expat() {
  unpack_source expat
  # Debian's security patches test "XML_DTD == 1", which the CMake build defines empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$work/src/expat/expat_config.h.cmake"
  grep -qx '#cmakedefine XML_DTD 1' "$work/src/expat/expat_config.h.cmake"
  cmake_configure "$work/src/expat" "$work/build" -DEXPAT_SHARED_LIBS=ON -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_PKGCONFIG=ON
  timing configure
  run_logged "$log" cmake --build "$work/build" --parallel "$jobs"
  timing build
  run_logged "$log" cmake --install "$work/build"
  copy_licences "$work/src/expat/COPYING"
  mv "$prefix/licenses/COPYING" "$prefix/licenses/expat-COPYING.txt"
}

build_exiv2() {
  unpack_source exiv2
  # Wide-character paths, so that photos in folders like "C:\Fotos äöü 日本" can be opened; zlib
  # (PNG metadata) from Debian's MinGW-w64 package.
  cmake_configure "$work/src" "$work/build" "-DORV_WINDOWS_PREFIXES=${folder[expat]}" \
    -DBUILD_SHARED_LIBS=ON -DEXIV2_ENABLE_WIN_UNICODE=ON -DEXIV2_ENABLE_XMP=ON \
    -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_BMFF=OFF \
    -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_VIDEO=OFF -DEXIV2_BUILD_SAMPLES=OFF \
    -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Iconv=ON
  timing configure
  run_logged "$log" cmake --build "$work/build" --parallel "$jobs"
  timing build
  run_logged "$log" cmake --install "$work/build"
  copy_licences "$work/src/COPYING"
  mv "$prefix/licenses/COPYING" "$prefix/licenses/exiv2-COPYING.txt"
}

build_lcms2() {
  unpack_source lcms2
  # Its own autotools build, as a DLL (liblcms2-2.dll); the JPEG and TIFF support of its tools is
  # not needed.
  mkdir -p "$work/build"
  [ -f "$work/build/Makefile" ] ||
  (cd "$work/build" && run_logged "$log" "$work/src/configure" --host="$triple" --prefix="$prefix" \
     --enable-shared --disable-static --without-jpeg --without-tiff --without-zlib \
     CC="$triple-gcc-posix")
  timing configure
  run_logged "$log" make -C "$work/build" -j"$jobs"
  timing build
  run_logged "$log" make -C "$work/build" install
  [ -f "$prefix/bin/liblcms2-2.dll" ] && [ -f "$prefix/lib/pkgconfig/lcms2.pc" ]
  copy_licences "$work/src/COPYING"
  mv "$prefix/licenses/COPYING" "$prefix/licenses/lcms2-COPYING.txt"
}

# ---- building ---------------------------------------------------------------------------------------

# Records the minutes since the last mark under a name in the part's timings.
timing() {
  local now; now=$(date +%s)
  printf '%s %s %ds\n' "$current_part" "$1" $((now - mark)) | tee -a "$prefix/build-times.txt" >&2
  mark=$now
}

# Installs the Debian packages the builds need and the source package index, when missing.
prepare_machine() {
  local needed=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
                qt6-base-dev-tools qt6-base-dev cmake ninja-build nasm dpkg-dev xz-utils gawk)
  local missing=()
  for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  local update=no
  if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
    say "adding Debian's source package index (deb-src) to apt's sources"
    as_root tee /etc/apt/sources.list.d/orv-upscaler-deb-src.sources >/dev/null <<'EOF'
# Added by orv-upscaler's scripts/windows-deps.sh: Debian's source packages, for the Windows build.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    update=yes
  fi
  if [ ${#missing[@]} -gt 0 ] || [ "$update" = yes ]; then
    as_root apt-get update -qq >&2
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

build_part() {
  current_part=$1
  prefix=${folder[$1]}
  log="$prefix.log"
  work="$cache/build/$(basename "$prefix")"
  if [ -d "$work" ]; then
    say "resuming the build of $1 ${source_version[$1]} into $prefix (log: $log)"
    echo "$1 resumed" >>"$log"
  else
    say "building $1 ${source_version[$1]} into $prefix (log: $log)"
    : >"$log"
  fi
  rm -rf "$prefix" && mkdir -p "$prefix/share" "$work"
  cp "$toolchain" "$prefix/share/mingw-w64.cmake"
  local start; start=$(date +%s); mark=$start
  # ORV_WINDOWS_PREFIXES reaches the toolchain file of every part built on another.
  local prefixes=""
  for dependency in ${built_on[$1]}; do prefixes="$prefixes:${folder[$dependency]}"; done
  ORV_WINDOWS_PREFIXES="${prefixes#:}" "build_$1"
  mark=$start; timing total
  rm -rf "$work"
  touch "$prefix/.complete"
}

for part in "${parts[@]}"; do folder[$part]=$(part_folder "$part"); done

if [ "$check_only" = yes ]; then
  for part in "${parts[@]}"; do
    if [ ! -f "${folder[$part]}/.complete" ]; then
      echo "windows-deps: $part is not built (${folder[$part]}); run scripts/windows-deps.sh once" \
           "(about an hour on two cores)" >&2
      exit 3
    fi
  done
else
  mkdir -p "$cache/win64"
  exec 8>"$cache/win64/.lock"
  if ! flock -n 8; then
    say "another build of the cache is running; waiting for it"
    flock 8
  fi
  for part in "${parts[@]}"; do
    if [ ! -f "${folder[$part]}/.complete" ]; then
      if [ "${prepared:-no}" = no ]; then prepare_machine; prepared=yes; fi
      build_part "$part"
    fi
  done
fi
for part in "${parts[@]}"; do echo "$part=${folder[$part]}"; done
