# Run by cpack in the package's staging folder, after the installation and before the
# package is made: Debian wants the manual pages and the changelog compressed with
# "gzip -9n" (no name, no time stamp, so that two builds of a release give equal files).
if(NOT CPACK_KESTRANE_GZIP)
  message(FATAL_ERROR "gzip was not found when the build folder was configured")
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB pages "${root}/${CPACK_KESTRANE_MANDIR}/man*/*")
foreach(file IN LISTS pages ITEMS "${root}/${CPACK_KESTRANE_DOCDIR}/changelog")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the package has no ${file} to compress")
  endif()
  execute_process(COMMAND "${CPACK_KESTRANE_GZIP}" -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endforeach()
