# What a plain install adds to the tools beside the manual pages and the completion: the licence,
# the README, the NEWS and the examples, where Debian keeps them. The Debian package (debian/)
# installs the same files through its own helpers.
include(GNUInstallDirs)
if(SW_INSTALL_EXTRAS)
  install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(EXISTS ${PROJECT_SOURCE_DIR}/NEWS)
    install(FILES ${PROJECT_SOURCE_DIR}/NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  # The examples are the files named swtools-*; their tests stay behind.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          USE_SOURCE_PERMISSIONS FILES_MATCHING PATTERN "swtools-*")
endif()

# The directories an install makes, noted before it makes them (in install_directories.txt
# beside install_manifest.txt), so that scripts/uninstall removes them again and no others.
set(sw_install_destinations ${CMAKE_INSTALL_BINDIR})
if(SW_INSTALL_EXTRAS)
  list(APPEND sw_install_destinations ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/man7
       ${SW_BASH_COMPLETION_DIR} ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/note_install_directories.cmake
     "set(destinations \"${sw_install_destinations}\")\n"
     "set(noted \"${CMAKE_BINARY_DIR}/install_directories.txt\")\n"
     [[
set(made)
if(EXISTS "${noted}")
  file(STRINGS "${noted}" made)
endif()
foreach(destination IN LISTS destinations)
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  set(directory "$ENV{DESTDIR}${destination}")
  while(NOT EXISTS "${directory}" AND NOT directory STREQUAL "/")
    list(APPEND made "${directory}")
    get_filename_component(directory "${directory}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" made)
file(WRITE "${noted}" "${made}\n")
]])

if(SW_TESTS)
  add_test(NAME uninstall_leaves_nothing_behind
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/uninstall_test.sh ${CMAKE_BINARY_DIR})
endif()
