# Installs the build into a fresh prefix and checks what a desktop needs of it: the program and
# the files it loads beside itself, the link in bin/, the icon in the hicolor theme, and a desktop
# entry that desktop-file-validate accepts and that opens photos through --input.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DVALIDATE=desktop-file-validate -P linux_install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(program_dir "${PREFIX}/lib/orv-upscaler")
foreach(file orv-upscaler orv-upscale languages.json libonnxruntime.so.1 _ORV_icon.ico l.png flag_fr.png en.html
             qtbase_de.qm qtbase_en.qm qtbase_es.qm qtbase_fr.qm qtbase_it.qm)
  if(NOT EXISTS "${program_dir}/${file}")
    message(FATAL_ERROR "not installed: ${program_dir}/${file}")
  endif()
endforeach()
foreach(size 16 32 48 256)
  if(NOT EXISTS "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/orv-upscaler.png")
    message(FATAL_ERROR "no ${size} px icon in the hicolor theme")
  endif()
endforeach()

# The link in bin/ starts the installed program (its help needs no display).
execute_process(COMMAND "${PREFIX}/bin/orv-upscaler" --help RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE help)
if(NOT status EQUAL 0 OR NOT help MATCHES "--input")
  message(FATAL_ERROR "${PREFIX}/bin/orv-upscaler --help ended with ${status}:\n${help}")
endif()

# So does the tool's, and it finds the runtime beside itself (a missing model is the first thing a
# run without one can say).
execute_process(COMMAND "${PREFIX}/bin/orv-upscale" --model /nonexistent/model.onnx in.png out.png
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT said MATCHES "model not found")
  message(FATAL_ERROR "${PREFIX}/bin/orv-upscale ended with ${status}:\n${said}")
endif()

set(entry "${PREFIX}/share/applications/orv-upscaler.desktop")
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${entry} (${status}):\n${said}")
endif()
file(STRINGS "${entry}" exec REGEX "^Exec=")
# Without a photo the file code expands to nothing and leaves "--input=", which the program reads
# as no photo; "--input %f" would leave a bare --input, which it refuses.
if(NOT exec STREQUAL "Exec=${program_dir}/orv-upscaler --input=%f")
  message(FATAL_ERROR "unexpected ${exec}")
endif()
file(READ "${entry}" text)
foreach(type image/png image/jpeg image/webp image/bmp)
  if(NOT text MATCHES "\nMimeType=[^\n]*${type};")
    message(FATAL_ERROR "${type} missing in the MimeType of ${entry}")
  endif()
endforeach()
# A menu in German, Spanish, French or Italian names and describes the program in that language:
# each text there, and none left in English.
foreach(key Name GenericName Comment)
  string(REGEX MATCH "\n${key}=([^\n]*)" line "${text}")
  set(english "${CMAKE_MATCH_1}")
  foreach(language de es fr it)
    string(REGEX MATCH "\n${key}\\[${language}\\]=([^\n]*)" line "${text}")
    if(NOT line OR CMAKE_MATCH_1 STREQUAL "" OR CMAKE_MATCH_1 STREQUAL english)
      message(FATAL_ERROR "${key}[${language}] missing, empty or English in ${entry}")
    endif()
  endforeach()
endforeach()
message(STATUS "installed and checked under ${PREFIX}")
