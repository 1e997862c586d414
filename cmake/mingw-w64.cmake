# Windows x64 builds on Debian with MinGW-w64's posix-threads compilers (the win32-threads ones
# cannot compile std::thread or std::mutex), used for the Windows package and for the libraries it
# is built against (scripts/windows-deps.sh).
#
# Libraries and packages are looked up only in MinGW-w64's own folder and in the prefixes named by
# ORV_WINDOWS_PREFIXES (a CMake list, or the environment variable of that name with ':' between
# them), never among the host's, so a Linux library cannot be linked into a Windows program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ORV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

# The toolchain file is read again for every try_compile, which sees the environment but not the
# caller's cache: pass the prefixes on through the environment.
if(DEFINED ORV_WINDOWS_PREFIXES)
  list(JOIN ORV_WINDOWS_PREFIXES ":" joined)
  set(ENV{ORV_WINDOWS_PREFIXES} "${joined}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_TRIPLE})
if(DEFINED ENV{ORV_WINDOWS_PREFIXES} AND NOT "$ENV{ORV_WINDOWS_PREFIXES}" STREQUAL "")
  string(REPLACE ":" ";" prefixes "$ENV{ORV_WINDOWS_PREFIXES}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${prefixes})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
