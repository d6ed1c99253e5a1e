# Checks manual pages and fails on any warning, style hints included: mandoc -T lint where it is
# installed, else groff.
# Run as: cmake -DMANDOC=... -DGROFF=... -DSTAMP=file -P LintManPages.cmake PAGE...
set(pages)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(DEFINED CMAKE_ARGV${i} AND CMAKE_ARGV${i} MATCHES "\\.[1-9]$")
    list(APPEND pages ${CMAKE_ARGV${i}})
  endif()
endforeach()

if(MANDOC)
  execute_process(COMMAND ${MANDOC} -T lint -W style ${pages}
                  RESULT_VARIABLE result OUTPUT_VARIABLE messages ERROR_VARIABLE messages)
else()
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${pages}
                  RESULT_VARIABLE result OUTPUT_VARIABLE messages ERROR_VARIABLE messages)
endif()
if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "the manual pages have warnings:\n${messages}")
endif()
file(TOUCH ${STAMP})
