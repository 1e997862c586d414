# Compiles the Windows side of one platform folder with a MinGW-w64 cross compiler, warnings as
# errors, since the Win32 code is never built on this machine otherwise:
#   - every *_win32.cpp is compiled and linked into a DLL against the Windows import libraries
#     the program links, so that a call into any other library (or a wrong declaration) shows up;
#   - every other .cpp except *_fallback.cpp and the Qt adapters qt_*.cpp (no Qt for MinGW here)
#     is checked with -fsyntax-only.
#
#   cmake -DCOMPILER=<x86_64-w64-mingw32-g++> -DSOURCE_DIR=<folder> -DINCLUDE_DIR=<repository>
#         -DWORK_DIR=<scratch folder> -P win32_compile_check.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message(FATAL_ERROR "MinGW-w64 C++ compiler not found (${COMPILER}); install g++-mingw-w64-x86-64")
endif()

set(flags -std=c++20 -Wall -Wextra -Werror "-I${INCLUDE_DIR}")
set(windows_libraries -luser32 -lshell32 -lole32)

file(GLOB sources "${SOURCE_DIR}/*.cpp")
list(FILTER sources EXCLUDE REGEX "(_fallback\\.cpp|/qt_[^/]*\\.cpp)$")
if(NOT sources)
  message(FATAL_ERROR "no Windows sources in ${SOURCE_DIR}")
endif()

set(failures 0)
foreach(source IN LISTS sources)
  get_filename_component(name "${source}" NAME)
  if(name MATCHES "_win32\\.cpp$")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    set(command "${COMPILER}" ${flags} -shared -o "${WORK_DIR}/${name}.dll" "${source}" ${windows_libraries})
  else()
    set(command "${COMPILER}" ${flags} -fsyntax-only "${source}")
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(result EQUAL 0)
    message("ok: ${name}")
  else()
    message("FAILED: ${name}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "Windows build check: ${failures} file(s) failed")
endif()
