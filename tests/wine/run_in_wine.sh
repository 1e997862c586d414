#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a Wine prefix of the build's own that it makes on
# first use: Windows 10, Wine's null graphics driver (no display needed), no Mono or Gecko, no
# debug output, and nothing put into this machine's desktop menus. With ORV_WINE_GRAPHICS=x11 the
# prefix is made for Wine's X11 driver instead and the programs show their windows on DISPLAY; a
# prefix keeps the driver it was made with.
#   run_in_wine.sh PREFIX                      makes the prefix when it is missing, and stops
#   run_in_wine.sh PREFIX PROGRAM [ARGUMENT...]
# The program runs in the locale that LANG names (C.UTF-8 when unset), or in the one that
# ORV_WINE_LOCALE names (de_DE.UTF-8, say), generated next to the prefix so that it does not
# matter which locales the system has. ORV_WINE_DISABLED_DLLS (comma-separated names, such as
# "msvcp140,vcruntime140") switches those of Wine's DLLs off, as on a Windows machine that lacks
# them. Ends with the program's status once every Wine process has ended, or with 77 (skipped)
# where Wine is not installed.
set -euo pipefail
prefix=$(realpath -m "$1")
shift

if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "SKIPPED: Wine is not installed, so the Windows code cannot run here" \
       "(scripts/deps.sh installs Debian's wine and wine64 where they can be installed)" >&2
  exit 77
fi

# winemenubuilder is off as well: it would copy the Start menu and the file types that Windows
# programs register into this machine's own desktop menus.
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe${ORV_WINE_DISABLED_DLLS:+,$ORV_WINE_DISABLED_DLLS}="
graphics="${ORV_WINE_GRAPHICS:-null}"
unset WAYLAND_DISPLAY LC_ALL
[ "$graphics" = x11 ] || unset DISPLAY
export LANG="${LANG:-C.UTF-8}"

if [ -n "${ORV_WINE_LOCALE:-}" ]; then
  locales="$prefix-locales"
  if [ ! -d "$locales/$ORV_WINE_LOCALE" ]; then
    mkdir -p "$locales"
    localedef -i "${ORV_WINE_LOCALE%%.*}" -f "${ORV_WINE_LOCALE#*.}" "$locales/$ORV_WINE_LOCALE"
  fi
  export LOCPATH="$locales" LANG="$ORV_WINE_LOCALE"
fi

# One maker at a time; a prefix is used only once it is complete.
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.complete" ]; then
  rm -rf "$prefix"
  mkdir -p "$prefix"
  log="$prefix.log"
  if ! { wineboot --init && wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f &&
         winecfg -v win10 && wineserver -w; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "could not make the Wine prefix $prefix" >&2
    exit 1
  fi
  touch "$prefix/.complete"
fi
flock -u 9

[ $# -gt 0 ] || exit 0
status=0
wine "$@" || status=$?
wineserver -w
exit "$status"
