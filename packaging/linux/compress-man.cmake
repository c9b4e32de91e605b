# CPack pre-build script: Debian wants manual pages compressed with gzip -9n,
# the translated ones (share/man/lt/man1) too.
file(GLOB_RECURSE _pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*" "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*/man*/*")
list(REMOVE_DUPLICATES _pages)
foreach(page IN LISTS _pages)
  if(NOT page MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip ${page} failed: ${rc}")
    endif()
  endif()
endforeach()
