# The tools as the catalogue lists them, read from its header once for the whole build: a new row
# is a new tool with no change elsewhere. Sets sw_apps (every row's name, then SWSHOW) and
# sw_setting_NAME (the row's last column, what it sets) and sw_record_NAME (node or system, the
# record that holds it); the build directory's tools.txt lists the tools a line each, for scripts
# that run one of them by name.
set(sw_catalogue ${PROJECT_SOURCE_DIR}/tools/switch/catalogue.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sw_catalogue})
file(READ ${sw_catalogue} sw_catalogue_text)
string(REGEX MATCHALL "\n    {\"SW[A-Z0-9]+\"[^}]*}" sw_catalogue_rows "${sw_catalogue_text}")
set(sw_apps)
foreach(row IN LISTS sw_catalogue_rows)
  string(REGEX MATCH "^\n    {\"(SW[A-Z0-9]+)\"" _ "${row}")
  set(tool ${CMAKE_MATCH_1})
  string(REGEX MATCH "\"([^\"]*)\"}$" _ "${row}")
  set(sw_setting_${tool} "${CMAKE_MATCH_1}")
  if(row MATCHES ", kSystem,")
    set(sw_record_${tool} system)
  else()
    set(sw_record_${tool} node)
  endif()
  list(APPEND sw_apps ${tool})
endforeach()
if(NOT sw_apps)
  message(FATAL_ERROR "No tool found in ${sw_catalogue}: its rows no longer open with {\"SW...\" "
                      "and end with the setting")
endif()
list(APPEND sw_apps SWSHOW)
set(sw_setting_SWSHOW "every setting")
list(JOIN sw_apps "\n" sw_apps_lines)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tools.txt CONTENT "${sw_apps_lines}\n")
