# GoogleTest from an installed package when there is one (e.g. vcpkg on Windows); the cross builds (MinGW,
# WebAssembly) compile it from Debian's sources (STRATOVA_GTEST_SOURCE_DIR), as there is no build of it
# for them.
find_package(GTest CONFIG QUIET)
if(NOT TARGET GTest::gtest)
  set(STRATOVA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for a build without its package")
  if(NOT EXISTS ${STRATOVA_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest: no package found and no sources in STRATOVA_GTEST_SOURCE_DIR "
                        "(${STRATOVA_GTEST_SOURCE_DIR}); install it or set STRATOVA_BUILD_TESTS=OFF")
  endif()
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${STRATOVA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)  # older GoogleTest sources define no namespaced names
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
