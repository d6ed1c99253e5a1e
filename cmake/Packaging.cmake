# What a plain install adds to the tools beside the manual pages and the completion: the licence
# and the examples, where Debian keeps them. The Debian package (debian/) installs the same files
# through its own helpers.
include(GNUInstallDirs)
if(SW_INSTALL_EXTRAS)
  install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The examples are the files named swtools-*; their tests stay behind.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          USE_SOURCE_PERMISSIONS FILES_MATCHING PATTERN "swtools-*")
endif()
