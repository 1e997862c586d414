# Fails when a lower area includes a header of a higher one. The areas, from the bottom: core;
# pixels on it, then metadata, picture, engine and model, each on those below it; processing on
# these; platform, then i18n, then errors, on core beside them; workspace on all of these; app on
# top. No area includes one above it or on the other side, and the command-line tool (cli) uses
# core, the picture-to-model areas and processing only.
#   cmake -DROOT=<source tree> -P tests/layering_check.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(rules
  "core:workspace|app|i18n|errors|processing|model|engine|picture|metadata|pixels|platform|cli"
  "pixels:workspace|app|i18n|errors|processing|model|engine|picture|metadata|platform|cli"
  "metadata:workspace|app|i18n|errors|processing|model|engine|picture|platform|cli"
  "picture:workspace|app|i18n|errors|processing|model|engine|platform|cli"
  "engine:workspace|app|i18n|errors|processing|model|platform|cli"
  "model:workspace|app|i18n|errors|processing|platform|cli"
  "processing:workspace|app|i18n|errors|platform|cli"
  "platform:workspace|app|i18n|errors|processing|model|engine|picture|metadata|pixels|cli"
  "i18n:workspace|app|errors|processing|model|engine|picture|metadata|pixels|cli"
  "errors:workspace|app|processing|model|engine|picture|metadata|pixels|cli"
  "workspace:app|cli"
  "cli:workspace|app|i18n|errors|platform")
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
