# The Windows package: `cpack` in the Windows build directory makes a ZIP of the thirteen tools, the licence and the sysop's notes.
# Both texts with Windows line ends, as Windows editors expect them.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Spitfire bulletin board setting tools for the Windows command line")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The files at the top of the ZIP's one folder, swtools-1.0-windows-x64.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
