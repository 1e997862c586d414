#!/usr/bin/env bash
# Makes the Windows package dist/orv-upscaler-<version>-win64.zip on this Debian machine:
#   1. the libraries it is built against, from the cache of scripts/windows-deps.sh (built first
#      when the cache lacks them: about an hour once per machine, seconds afterwards);
#   2. orv-upscaler.exe and orv-upscale.exe, cross-compiled with MinGW-w64 in build-mingw/;
#   3. one folder orv-upscaler-<version>/ with the programs, their resources, Qt's translations,
#      the DLLs they import (Qt, Exiv2, expat, TurboJPEG, libtiff with libjpeg, LittleCMS, zlib,
#      MinGW's C++ runtime), the Qt
#      plug-ins they load, ONNX Runtime's DirectML build (onnxruntime.dll, DirectML.dll) and the
#      licence texts, zipped;
#   4. a check of every .exe and .dll in the folder: each DLL it imports is in the folder, a DLL of
#      Windows itself, or the Visual C++ 2015-2022 runtime that ONNX Runtime needs (installed
#      separately); and the programs and Qt's TIFF plug-in share the folder's one libtiff DLL.
#      Anything else fails the script and nothing is written to dist/;
#   5. the installer dist/orv-upscaler-<version>-win64-setup.exe, made from the same folder with
#      NSIS (packaging/windows/installer.nsi).
#
#   scripts/package-windows.sh                 prints the zip's path on its last line
#   scripts/package-windows.sh --cached-only   builds no dependency: exits 3 when the cache lacks one
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

deps_mode=""
case "${1:-}" in
  --cached-only) deps_mode=--check ;;
  "") ;;
  *) echo "usage: $0 [--cached-only]" >&2; exit 2 ;;
esac

say() { echo "package-windows: $*" >&2; }
triple=x86_64-w64-mingw32
build="$root/build-mingw"
dist="$root/dist"
ort_dml="$root/.deps/onnxruntime/windows-dml"

"$root/scripts/deps.sh"

# ---- 1. the dependency cache -------------------------------------------------------------------------
declare -A part=()
status=0
deps_out=$("$root/scripts/windows-deps.sh" $deps_mode) || status=$?
[ "$status" -eq 0 ] || exit "$status"
while IFS='=' read -r name folder; do part[$name]=$folder; done <<<"$deps_out"
prefixes="${part[qtbase]};${part[qtimageformats]};${part[libjpeg_turbo]};${part[tiff]};${part[expat]};${part[exiv2]};${part[lcms2]}"

# ---- 2. the programs -----------------------------------------------------------------------------------
say "building the programs in $build"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root"  # another clone of the same sources hits the same cache entries
fi
# pkg-config sees only the cache's libraries (TurboJPEG, libtiff, Exiv2, LittleCMS), never the host's.
export PKG_CONFIG_LIBDIR="${part[libjpeg_turbo]}/lib/pkgconfig:${part[tiff]}/lib/pkgconfig:${part[exiv2]}/lib/pkgconfig:${part[expat]}/lib/pkgconfig:${part[lcms2]}/lib/pkgconfig"
export PKG_CONFIG_PATH="" PKG_CONFIG_SYSROOT_DIR=""
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64.cmake" "-DORV_WINDOWS_PREFIXES=$prefixes" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DORV_QT_TRANSLATIONS_DIR=/usr/share/qt6/translations \
  -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF "${launcher[@]}" >"$build.configure.log" 2>&1 || {
  tail -n 30 "$build.configure.log" >&2; say "configuring failed (whole output: $build.configure.log)"; exit 1; }
cmake --build "$build" --target orv-upscaler orv-upscale orv_stage_resources -- -j"${ORV_BUILD_JOBS:-$(nproc)}" >&2

# ---- 3. the folder -------------------------------------------------------------------------------------
version=$(sed -n 's/^project(orv_upscaler VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="orv-upscaler-$version-win64"
stage="$build/package/orv-upscaler-$version"
rm -rf "$build/package" && mkdir -p "$stage"
say "assembling $stage"

# The programs and what the build puts beside them (resources, Qt's translations).
for file in "$build"/bin/*; do
  case "$file" in *.exe|*.html|*.png|*.ico|*.json|*.qm) cp "$file" "$stage/" ;; esac
done
cp "$ort_dml/onnxruntime.dll" "$ort_dml/DirectML.dll" "$root/packaging/windows/README.txt" "$stage/"

# Qt's plug-ins in the folders Qt looks for beside the program: the Windows platform (and the
# offscreen one, for runs without a desktop), the picture formats the program opens and writes,
# and Schannel for the model download's TLS.
qt_plugins=(platforms/qwindows.dll platforms/qoffscreen.dll imageformats/qjpeg.dll
            imageformats/qgif.dll imageformats/qico.dll tls/qschannelbackend.dll)
for plugin in "${qt_plugins[@]}"; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "${part[qtbase]}/plugins/$plugin" "$stage/$plugin"
done
cp "${part[qtimageformats]}/plugins/imageformats/qwebp.dll" "${part[qtimageformats]}/plugins/imageformats/qtiff.dll" \
  "$stage/imageformats/"

# The DLLs the files import, found among these folders, until nothing more is missing.
# (GCC's own folder is asked of the compiler: Debian names it after the thread model, "12-posix".)
mingw_dirs=("$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")" "/usr/$triple/lib")
dll_dirs=("${part[qtbase]}/bin" "${part[libjpeg_turbo]}/bin" "${part[tiff]}/bin" "${part[expat]}/bin" "${part[exiv2]}/bin" "${part[lcms2]}/bin"
          "${mingw_dirs[@]}")

# Windows' own DLLs, and the Visual C++ runtime that onnxruntime.dll is built with.
windows_dll() {
  case "${1,,}" in
    api-ms-win-*|ext-ms-win-*) return 0 ;;
    kernel32.dll|user32.dll|gdi32.dll|shell32.dll|ole32.dll|oleaut32.dll|advapi32.dll|comdlg32.dll|\
    comctl32.dll|ws2_32.dll|winmm.dll|imm32.dll|dwmapi.dll|uxtheme.dll|version.dll|shlwapi.dll|\
    crypt32.dll|secur32.dll|ncrypt.dll|bcrypt.dll|iphlpapi.dll|netapi32.dll|userenv.dll|wtsapi32.dll|\
    setupapi.dll|dbghelp.dll|d3d9.dll|d3d12.dll|dxgi.dll|dxcore.dll|d3d11.dll|dwrite.dll|d2d1.dll|mpr.dll|\
    authz.dll|shcore.dll|msvcrt.dll|ntdll.dll|rpcrt4.dll|dnsapi.dll|normaliz.dll|winhttp.dll|\
    wininet.dll|propsys.dll|cfgmgr32.dll|powrprof.dll|psapi.dll) return 0 ;;
  esac
  return 1
}
vc_runtime_dll() {
  case "${1,,}" in msvcp140.dll|msvcp140_1.dll|msvcp140_2.dll|msvcp140_atomic_wait.dll|\
    vcruntime140.dll|vcruntime140_1.dll) return 0 ;; esac
  return 1
}
imports() { "$triple-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
binaries() { find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \); }
in_stage() { [ -n "$(find "$stage" -maxdepth 1 -iname "$1" -print -quit)" ]; }

changed=yes
while [ "$changed" = yes ]; do
  changed=no
  while read -r dll; do
    if windows_dll "$dll" || vc_runtime_dll "$dll" || in_stage "$dll"; then continue; fi
    for dir in "${dll_dirs[@]}"; do
      found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null || true)
      if [ -n "$found" ]; then cp "$found" "$stage/"; changed=yes; break; fi
    done
  done < <(binaries | while read -r file; do imports "$file"; done | sort -u)
done

# Debug symbols out of everything built with MinGW (libstdc++ alone carries 20 MB of them);
# Microsoft's signed onnxruntime.dll and DirectML.dll stay exactly as published.
while read -r file; do
  case "$(basename "$file")" in onnxruntime.dll|DirectML.dll) continue ;; esac
  "$triple-strip" --strip-unneeded "$file"
done < <(binaries)

# The licence texts of everything in the folder.
licences="$stage/licenses"
mkdir -p "$licences"
cp "$root"/packaging/windows/licenses/* "$licences/"
cp "${part[qtbase]}"/licenses/* "$licences/"
cp "${part[qtimageformats]}"/licenses/* "$licences/"
cp "${part[libjpeg_turbo]}/licenses/LICENSE.md" "$licences/libjpeg-turbo-LICENSE.md"
cp "${part[libjpeg_turbo]}/licenses/README.ijg" "$licences/libjpeg-turbo-README.ijg"
cp "${part[tiff]}"/licenses/* "${part[expat]}"/licenses/* "${part[exiv2]}"/licenses/* "${part[lcms2]}"/licenses/* "$licences/"
cp /usr/share/doc/libz-mingw-w64/copyright "$licences/zlib-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$licences/mingw-w64-runtime-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/gcc-runtime-copyright.txt"

# ---- 4. the import check -------------------------------------------------------------------------------
missing=0
vc_needed=""
while read -r file; do
  while read -r dll; do
    if windows_dll "$dll" || in_stage "$dll"; then continue; fi
    if vc_runtime_dll "$dll"; then vc_needed="$vc_needed ${dll}"; continue; fi
    say "MISSING: ${file#"$stage"/} imports $dll, which is neither in the package nor part of Windows"
    missing=$((missing + 1))
  done < <(imports "$file")
done < <(binaries)
# One libtiff: the programs and Qt's TIFF plug-in import the one DLL, and the plug-in brings no copy.
tiff_dlls=$(find "$stage" -iname 'libtiff*.dll' | wc -l)
for file in orv-upscale.exe orv-upscaler.exe imageformats/qtiff.dll; do
  if ! imports "$stage/$file" | grep -i '^libtiff.*\.dll$' >/dev/null; then
    say "MISSING: $file does not import the package's libtiff"
    missing=$((missing + 1))
  fi
done
if [ "$tiff_dlls" -ne 1 ]; then
  say "the package holds $tiff_dlls libtiff DLLs instead of one"
  missing=$((missing + 1))
fi
if [ "$missing" -gt 0 ]; then
  say "$missing import(s) missing; no zip written"
  exit 1
fi
say "every import resolved; from the Visual C++ 2015-2022 x64 runtime:$(tr ' ' '\n' <<<"$vc_needed" | sort -u | tr '\n' ' ')"

# ---- the zip -------------------------------------------------------------------------------------------
mkdir -p "$dist"
zip_file="$dist/$name.zip"
rm -f "$zip_file.partial"
(cd "$build/package" && cmake -E tar cf "$zip_file.partial" --format=zip "orv-upscaler-$version")
mv "$zip_file.partial" "$zip_file"
say "$(du -h "$zip_file" | cut -f1) with $(find "$stage" -type f | wc -l) files"

# ---- 5. the installer ----------------------------------------------------------------------------------
# The NSIS include file that names every file of the folder, for the installer to put in place and
# for the uninstaller to remove one by one (never a whole folder), and the Visual C++ runtime
# DLLs the folder imports, for the installer to look for.
write_installer_files() {
  local out=$1 dir file path
  # Names go into NSIS strings unescaped: anything beyond these characters would need quoting.
  local odd
  odd=$(find "$stage" -mindepth 1 -name '*[!-A-Za-z0-9._+ ]*' -print -quit)
  if [ -n "$odd" ]; then
    say "$odd: a name with a character the installer script cannot take"; return 1
  fi
  windows_name() { local name=${1#.}; name=${name#/}; echo "${name//\//\\}"; }
  {
    echo '!macro ORV_INSTALL_FILES'
    while read -r dir; do
      path=$(windows_name "$dir")
      echo "  SetOutPath \"\$INSTDIR${path:+\\$path}\""
      find "$stage${dir#.}" -maxdepth 1 -type f | LC_ALL=C sort | while read -r file; do echo "  File \"$file\""; done
    done < <(cd "$stage" && find . -type d | LC_ALL=C sort)
    echo '!macroend'
    echo '!macro ORV_UNINSTALL_FILES'
    while read -r file; do echo "  Delete \"\$INSTDIR\\$(windows_name "$file")\""; done < <(cd "$stage" && find . -type f | LC_ALL=C sort)
    while read -r dir; do echo "  RMDir \"\$INSTDIR\\$(windows_name "$dir")\""; done < <(cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r)
    echo '!macroend'
    echo '!macro ORV_VISUAL_CPP_DLLS MACRO'
    for file in $(tr ' ' '\n' <<<"$vc_needed" | sort -u); do echo "  !insertmacro \${MACRO} \"$file\""; done
    echo '!macroend'
  } >"$out"
}

make_installer() {
  local work="$build/installer" setup="$dist/$name-setup.exe"
  rm -rf "$work" && mkdir -p "$work"
  write_installer_files "$work/files.nsh"
  rm -f "$setup.partial"
  makensis -V2 -INPUTCHARSET UTF8 "-DORV_VERSION=$version" "-DORV_FILES=$work/files.nsh" \
    "-DORV_SIZE_KB=$(du -sk --apparent-size "$stage" | cut -f1)" "-DORV_ICON=$root/resources/_ORV_icon.ico" \
    "-DORV_OUTFILE=$setup.partial" "$root/packaging/windows/installer.nsi" >"$work/makensis.log" 2>&1 || {
    tail -n 30 "$work/makensis.log" >&2; say "makensis failed (whole output: $work/makensis.log)"; return 1; }
  mv "$setup.partial" "$setup"
  say "installer: $setup, $(du -h "$setup" | cut -f1)"
}
make_installer

echo "$zip_file"
