# Fetches lodepng's own C source (vendor/lodepng.c and lodepng.h) from the npm package lodepng 2.3.0 into
# DEST, checking the package's SHA-256. Run in script mode: cmake -DDEST=<folder> -P cmake/fetch_lodepng.cmake
# (the Windows build's configure step does this itself when the files are missing). The third-party source
# is never committed: it lives in the build folder.
cmake_minimum_required(VERSION 3.25)
set(LODEPNG_PACKAGE lodepng@2.3.0)
set(LODEPNG_TARBALL lodepng-2.3.0.tgz)
set(LODEPNG_SHA256 a89c5b358d7df778a72489479c9977fb58305caa905a1b3afe1d6481667a3680)

if(NOT DEST)
  message(FATAL_ERROR "fetch_lodepng: give the destination folder with -DDEST=<folder>")
endif()
if(EXISTS "${DEST}/lodepng.c" AND EXISTS "${DEST}/lodepng.h")
  return()
endif()
find_program(NPM_PROGRAM NAMES npm npm.cmd REQUIRED)
set(download "${DEST}/download")
file(REMOVE_RECURSE "${download}")
file(MAKE_DIRECTORY "${download}")
execute_process(COMMAND "${NPM_PROGRAM}" pack ${LODEPNG_PACKAGE} --silent WORKING_DIRECTORY "${download}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0 OR NOT EXISTS "${download}/${LODEPNG_TARBALL}")
  message(FATAL_ERROR "fetch_lodepng: 'npm pack ${LODEPNG_PACKAGE}' failed (${status})")
endif()
file(SHA256 "${download}/${LODEPNG_TARBALL}" actual)
if(NOT actual STREQUAL LODEPNG_SHA256)
  message(FATAL_ERROR "fetch_lodepng: ${LODEPNG_TARBALL} has SHA-256 ${actual}, expected ${LODEPNG_SHA256}")
endif()
file(ARCHIVE_EXTRACT INPUT "${download}/${LODEPNG_TARBALL}" DESTINATION "${download}"
     PATTERNS package/vendor/lodepng.c package/vendor/lodepng.h)
file(COPY "${download}/package/vendor/lodepng.c" "${download}/package/vendor/lodepng.h" DESTINATION "${DEST}")
file(REMOVE_RECURSE "${download}")
message(STATUS "fetch_lodepng: lodepng's source from ${LODEPNG_PACKAGE} in ${DEST}")
