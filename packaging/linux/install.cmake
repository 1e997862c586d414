# `cmake --install` on Linux: the program and the command-line tool orv-upscale with everything
# they load from their own folder (resources, Qt's translations, ONNX Runtime) in
# <prefix>/lib/orv-upscaler, links to both in <prefix>/bin, a
# desktop entry whose "Open with" passes the photo through --input, and the icon in the hicolor
# theme. Included from the top-level CMakeLists.txt once the staged resources are known.
include(GNUInstallDirs)
set(ORV_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/orv-upscaler")

install(TARGETS orv-upscaler orv-upscale RUNTIME DESTINATION "${ORV_INSTALL_PROGRAM_DIR}")
install(FILES ${ORV_STAGED_RESOURCES} DESTINATION "${ORV_INSTALL_PROGRAM_DIR}")
install(DIRECTORY "${ORV_HICOLOR_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor"
  FILES_MATCHING PATTERN "*.png")

# The prefix is known only when installing (cmake --install --prefix), so the link and the
# desktop entry, which names the program by its full path, are made then.
set(ORV_DESKTOP_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/orv-upscaler.desktop.in")
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  foreach(program orv-upscaler orv-upscale)
    file(CREATE_LINK \"../${ORV_INSTALL_PROGRAM_DIR}/\${program}\" \"\${root}/${CMAKE_INSTALL_BINDIR}/\${program}\" SYMBOLIC)
    message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_BINDIR}/\${program}\")
  endforeach()
  set(ORV_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/${ORV_INSTALL_PROGRAM_DIR}/orv-upscaler\")
  if(ORV_DESKTOP_EXEC MATCHES \"[ \\\"'\\\\\\\\]\")
    message(FATAL_ERROR \"the desktop entry cannot name a program under \${CMAKE_INSTALL_PREFIX}: choose a prefix without blanks or quotes\")
  endif()
  configure_file(\"${ORV_DESKTOP_TEMPLATE}\" \"\${root}/${CMAKE_INSTALL_DATADIR}/applications/orv-upscaler.desktop\" @ONLY)
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_DATADIR}/applications/orv-upscaler.desktop\")
")
