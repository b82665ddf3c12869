# lodepng (PNG of 8 and 16 bits, no dependencies) for the Windows build's image files, built as a static
# library from its own C source. STRATOVA_LODEPNG_DIR names a folder holding lodepng.c and lodepng.h; by
# default they are fetched from npm into the build folder (cmake/fetch_lodepng.cmake) at configure time.
set(STRATOVA_LODEPNG_DIR "${CMAKE_BINARY_DIR}/_deps/lodepng" CACHE PATH "Folder with lodepng.c and lodepng.h")
if(NOT EXISTS "${STRATOVA_LODEPNG_DIR}/lodepng.c" OR NOT EXISTS "${STRATOVA_LODEPNG_DIR}/lodepng.h")
  execute_process(COMMAND ${CMAKE_COMMAND} -DDEST=${STRATOVA_LODEPNG_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/fetch_lodepng.cmake
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lodepng's source could not be fetched into ${STRATOVA_LODEPNG_DIR}")
  endif()
endif()

# lodepng.h declares no C linkage: the source is compiled as C++ (which lodepng supports), like its callers.
add_library(stratova_lodepng STATIC "${STRATOVA_LODEPNG_DIR}/lodepng.c")
set_source_files_properties("${STRATOVA_LODEPNG_DIR}/lodepng.c" PROPERTIES LANGUAGE CXX)
# Files are read and written by our own code (wide paths on Windows); the C++ wrappers are not used.
target_compile_definitions(stratova_lodepng PUBLIC LODEPNG_NO_COMPILE_DISK LODEPNG_NO_COMPILE_CPP)
target_include_directories(stratova_lodepng SYSTEM PUBLIC "${STRATOVA_LODEPNG_DIR}")
