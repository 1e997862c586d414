# Fails when a lower area includes a header of a higher one. The areas, from the bottom:
# core, engine and processing never include workspace, app, i18n or errors (nor an area above
# them among themselves); the command-line tool (cli) never includes workspace, app, i18n or
# errors either.
#   cmake -DROOT=<source tree> -P tests/layering_check.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(rules
  "core:workspace|app|i18n|errors|processing|engine|cli"
  "engine:workspace|app|i18n|errors|processing|cli"
  "processing:workspace|app|i18n|errors|cli"
  "cli:workspace|app|i18n|errors")
set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 area)
  list(GET parts 1 forbidden)
  file(GLOB_RECURSE sources "${ROOT}/${area}/*.cpp" "${ROOT}/${area}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden})/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND violations "  ${shown}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "includes that go up the layers:\n${violations}")
endif()
message(STATUS "layering holds")
