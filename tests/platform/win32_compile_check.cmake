# Compiles the Windows side of the program with a MinGW-w64 cross compiler, warnings as errors,
# since the Win32 code is never built on this machine otherwise:
#   - every *_win32.cpp of SOURCE_DIR is compiled and linked into a DLL against the Windows import
#     libraries the program links, so that a call into any other library (or a wrong declaration)
#     shows up;
#   - every other .cpp of SOURCE_DIR except *_fallback.cpp and the Qt adapters qt_*.cpp (no Qt for
#     MinGW here) is checked with -fsyntax-only;
#   - with TREE_DIR, every *_win32.cpp elsewhere in the source tree (other areas keep their own
#     Windows variants) is compiled and linked the same way, unless it or a header of the tree it
#     includes uses Qt. Build folders, hidden folders and tests/ are not searched.
#
#   cmake -DCOMPILER=<x86_64-w64-mingw32-g++> -DSOURCE_DIR=<folder> -DINCLUDE_DIR=<repository>
#         -DWORK_DIR=<scratch folder> [-DTREE_DIR=<repository>] -P win32_compile_check.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message(FATAL_ERROR "MinGW-w64 C++ compiler not found (${COMPILER}); install g++-mingw-w64-x86-64")
endif()

set(flags -std=c++20 -Wall -Wextra -Werror "-I${INCLUDE_DIR}")
set(windows_libraries -luser32 -lshell32 -lole32)

# Sets ${result} to TRUE when file, or a header of the tree it includes (followed through the
# headers' own includes), includes a Qt header.
function(uses_qt file result)
  set(pending "${file}")
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT EXISTS "${current}")
      continue()
    endif()
    list(APPEND seen "${current}")
    file(STRINGS "${current}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "<(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*/[^>]*)>")
        set(${result} TRUE PARENT_SCOPE)
        return()
      endif()
      if(line MATCHES "\"([^\"]+)\"")
        get_filename_component(folder "${current}" DIRECTORY)
        list(APPEND pending "${INCLUDE_DIR}/${CMAKE_MATCH_1}" "${folder}/${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endwhile()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

file(GLOB sources "${SOURCE_DIR}/*.cpp")
list(FILTER sources EXCLUDE REGEX "(_fallback\\.cpp|/qt_[^/]*\\.cpp)$")
if(NOT sources)
  message(FATAL_ERROR "no Windows sources in ${SOURCE_DIR}")
endif()

# Win32 variants of the other areas.
set(tree_sources "")
if(TREE_DIR)
  file(GLOB top_entries LIST_DIRECTORIES true RELATIVE "${TREE_DIR}" "${TREE_DIR}/*")
  foreach(entry IN LISTS top_entries)
    if(NOT IS_DIRECTORY "${TREE_DIR}/${entry}" OR entry MATCHES "^(build.*|\\..*|tests)$")
      continue()
    endif()
    file(GLOB_RECURSE found "${TREE_DIR}/${entry}/*_win32.cpp")
    foreach(source IN LISTS found)
      get_filename_component(folder "${source}" DIRECTORY)
      get_filename_component(own_folder "${SOURCE_DIR}" ABSOLUTE)
      if(folder STREQUAL own_folder)
        continue()
      endif()
      file(RELATIVE_PATH name "${TREE_DIR}" "${source}")
      uses_qt("${source}" with_qt)
      if(with_qt)
        message("skipped (uses Qt): ${name}")
      else()
        list(APPEND tree_sources "${source}")
      endif()
    endforeach()
  endforeach()
endif()

set(failures 0)
foreach(source IN LISTS sources tree_sources)
  if(source IN_LIST tree_sources)
    file(RELATIVE_PATH name "${TREE_DIR}" "${source}")
  else()
    get_filename_component(name "${source}" NAME)
  endif()
  if(name MATCHES "_win32\\.cpp$")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    string(REPLACE "/" "_" library "${name}")
    set(command "${COMPILER}" ${flags} -shared -o "${WORK_DIR}/${library}.dll" "${source}" ${windows_libraries})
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
