# The Windows package: each tool's version resource and manifest, and the ZIP `cpack` makes of the thirteen tools,
# the licence, the sysop's notes, the sample board and try-sample.cmd.

# One resource each for the catalogue's tools (cmake/Catalogue.cmake), SWSHOW with them.
set(sw_windows_tools ${sw_apps})
# A setting of the system record holds for the whole board, one of the node record for one node.
foreach(tool IN LISTS sw_windows_tools)
  if(sw_record_${tool} STREQUAL "system")
    set(sw_description_${tool} "${sw_setting_${tool}} of a Spitfire board, for all its nodes")
  else()
    set(sw_description_${tool} "${sw_setting_${tool}} of a Spitfire board node")
  endif()
endforeach()
set(sw_description_SWSHOW "shows every setting of a Spitfire board node")
list(LENGTH sw_windows_tools sw_tool_count)
if(NOT sw_tool_count EQUAL 13)
  message(FATAL_ERROR "PackagingWindows.cmake read ${sw_tool_count} tools from the catalogue, not 13")
endif()
# For scripts/build-windows, which checks the ZIP against the same list.
string(REPLACE ";" "\n" sw_tool_lines "${sw_windows_tools}")
file(WRITE ${CMAKE_BINARY_DIR}/windows-tools.txt "${sw_tool_lines}\n")

enable_language(RC)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
foreach(TOOL IN LISTS sw_windows_tools)
  set(DESCRIPTION "${sw_description_${TOOL}}")
  set(MANIFEST ${CMAKE_BINARY_DIR}/windows/${TOOL}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/swtools.manifest.in ${MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${CMAKE_BINARY_DIR}/windows/${TOOL}.rc @ONLY)
  target_sources(${TOOL} PRIVATE ${CMAKE_BINARY_DIR}/windows/${TOOL}.rc)
  # windres reads the manifest while it compiles the script.
  set_property(SOURCE ${CMAKE_BINARY_DIR}/windows/${TOOL}.rc TARGET_DIRECTORY ${TOOL} APPEND PROPERTY
               OBJECT_DEPENDS ${MANIFEST})
endforeach()

# The texts with Windows line ends, as Windows editors and cmd expect them.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/try-sample.cmd ${CMAKE_BINARY_DIR}/try-sample.cmd @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/try-sample.cmd DESTINATION .)
# The sample board, for try-sample.cmd to copy.
install(FILES ${PROJECT_SOURCE_DIR}/sample/board/SFSYSTEM.DAT DESTINATION sample)
install(FILES ${PROJECT_SOURCE_DIR}/sample/board/NODE1/SFNODE.DAT DESTINATION sample/NODE1)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Spitfire bulletin board setting tools for the Windows command line")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The files at the top of the ZIP's one folder, swtools-1.1-windows-x64.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
