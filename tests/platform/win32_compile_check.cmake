# Compiles the Windows side of the program with a MinGW-w64 cross compiler, warnings as errors,
# since the Windows branches are never built on this machine otherwise (tests/wine runs some of
# them under Wine as well):
#   - every *_win32.cpp of SOURCE_DIR is compiled and linked into a DLL against the Windows import
#     libraries the program links, so that a call into any other library (or a wrong declaration)
#     shows up;
#   - every other .cpp of SOURCE_DIR except *_fallback.cpp and the Qt adapters qt_*.cpp is checked
#     with -fsyntax-only;
#   - with TREE_DIR, the rest of the source tree: every *_win32.cpp is compiled and linked the same
#     way, and every other .cpp with a Windows branch (_WIN32, _WIN64) is checked with
#     -fsyntax-only. A file that uses Qt, or includes a header of the tree that does, is checked
#     with -fsyntax-only against QT_INCLUDE_DIRS, the Qt headers of this machine's build (there is
#     no Qt for MinGW here), taken as system headers, so that only the program's own code is
#     judged. Build folders, hidden folders, tests/, bench/ and tools/ (both run here only) are
#     not searched.
#
#   cmake -DCOMPILER=<x86_64-w64-mingw32-g++-posix> -DSOURCE_DIR=<folder> -DINCLUDE_DIR=<repository>
#         -DWORK_DIR=<scratch folder> [-DTREE_DIR=<repository>] [-DSYSTEM_INCLUDE_DIRS=<a|b>]
#         [-DQT_INCLUDE_DIRS=<a|b>] [-DSYSTEM_HEADERS=<a|b>] -P win32_compile_check.cmake
# SYSTEM_INCLUDE_DIRS are further header folders (ONNX Runtime's), SYSTEM_HEADERS single headers
# of this machine's libraries whose folder holds the C library's too (turbojpeg.h in /usr/include),
# copied into a folder of their own; each list is separated by |.
cmake_minimum_required(VERSION 3.25)

if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message(FATAL_ERROR "MinGW-w64 C++ compiler not found (${COMPILER}); install g++-mingw-w64-x86-64-posix")
endif()

set(flags -std=c++20 -Wall -Wextra -Werror -DORT_API_MANUAL_INIT "-I${INCLUDE_DIR}")
string(REPLACE "|" ";" system_dirs "${SYSTEM_INCLUDE_DIRS}")
foreach(dir IN LISTS system_dirs)
  list(APPEND flags -isystem "${dir}")
endforeach()
string(REPLACE "|" ";" system_headers "${SYSTEM_HEADERS}")
if(system_headers)
  file(REMOVE_RECURSE "${WORK_DIR}/system-headers")
  file(COPY ${system_headers} DESTINATION "${WORK_DIR}/system-headers")
  list(APPEND flags -isystem "${WORK_DIR}/system-headers")
endif()
set(qt_flags "")
string(REPLACE "|" ";" qt_dirs "${QT_INCLUDE_DIRS}")
foreach(dir IN LISTS qt_dirs)
  list(APPEND qt_flags -isystem "${dir}")
endforeach()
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

# The rest of the tree: Win32 variants and Windows branches of the other areas.
set(tree_sources "")
set(qt_sources "")
if(TREE_DIR)
  get_filename_component(own_folder "${SOURCE_DIR}" ABSOLUTE)
  file(GLOB top_entries LIST_DIRECTORIES true RELATIVE "${TREE_DIR}" "${TREE_DIR}/*")
  foreach(entry IN LISTS top_entries)
    if(NOT IS_DIRECTORY "${TREE_DIR}/${entry}" OR entry MATCHES "^(build.*|\\..*|tests|bench|tools)$")
      continue()
    endif()
    file(GLOB_RECURSE found "${TREE_DIR}/${entry}/*.cpp")
    foreach(source IN LISTS found)
      get_filename_component(folder "${source}" DIRECTORY)
      if(folder STREQUAL own_folder OR source MATCHES "_fallback\\.cpp$")
        continue()
      endif()
      if(NOT source MATCHES "_win32\\.cpp$")
        file(STRINGS "${source}" windows_lines REGEX "_WIN(32|64)")
        if(NOT windows_lines)
          continue()
        endif()
      endif()
      list(APPEND tree_sources "${source}")
      uses_qt("${source}" with_qt)
      if(with_qt)
        list(APPEND qt_sources "${source}")
      endif()
    endforeach()
  endforeach()
endif()

# The files are compiled as many at a time as the machine has processors (execute_process runs
# its commands side by side), each writing its diagnostics to a file of its own, which is shown
# before the file's verdict so that the output reads in order.
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(NOT jobs GREATER 0)
  set(jobs 1)
endif()
set(with_own_log [=[log=$1 && shift && exec "$@" 2>"$log"]=])
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures 0)
set(batch_names "")
set(batch_commands "")

# Runs the batched commands and reports each of them.
macro(run_batch)
  if(batch_names)
    execute_process(${batch_commands} RESULTS_VARIABLE results)
    foreach(batch_name result IN ZIP_LISTS batch_names results)
      string(REGEX REPLACE "[/ ()]+" "_" log_name "${batch_name}")
      file(READ "${WORK_DIR}/${log_name}.log" diagnostics)
      if(diagnostics)
        string(STRIP "${diagnostics}" diagnostics)
        message("${diagnostics}")
      endif()
      if(result EQUAL 0)
        message("ok: ${batch_name}")
      else()
        message("FAILED: ${batch_name}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
    set(batch_names "")
    set(batch_commands "")
  endif()
endmacro()

foreach(source IN LISTS sources tree_sources)
  if(source IN_LIST tree_sources)
    file(RELATIVE_PATH name "${TREE_DIR}" "${source}")
  else()
    get_filename_component(name "${source}" NAME)
  endif()
  if(source IN_LIST qt_sources)
    if(NOT qt_flags)
      message(FATAL_ERROR "${name} uses Qt: pass QT_INCLUDE_DIRS")
    endif()
    set(command "${COMPILER}" ${flags} ${qt_flags} -fsyntax-only "${source}")
    set(name "${name} (syntax, with Qt)")
  elseif(name MATCHES "_win32\\.cpp$")
    string(REPLACE "/" "_" library "${name}")
    set(command "${COMPILER}" ${flags} -shared -o "${WORK_DIR}/${library}.dll" "${source}" ${windows_libraries})
  else()
    set(command "${COMPILER}" ${flags} -fsyntax-only "${source}")
  endif()
  string(REGEX REPLACE "[/ ()]+" "_" log_name "${name}")
  list(APPEND batch_names "${name}")
  list(APPEND batch_commands COMMAND sh -c "${with_own_log}" sh "${WORK_DIR}/${log_name}.log" ${command})
  list(LENGTH batch_names batched)
  if(batched EQUAL jobs)
    run_batch()
  endif()
endforeach()
run_batch()

if(failures GREATER 0)
  message(FATAL_ERROR "Windows build check: ${failures} file(s) failed")
endif()
