# The Windows build's tests, run under Wine from the Linux test suite. They need the cross build
# (scripts/build-windows.sh) in STRATOVA_WINDOWS_BUILD. One prefix and one Wine server serve them all.
set(STRATOVA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(STRATOVA_WINE_SH ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh)
set(STRATOVA_WINDOWS_BIN ${STRATOVA_WINDOWS_BUILD}/bin)

add_executable(wine_render_tests windows/wine_render_test.cpp)
target_link_libraries(wine_render_tests PRIVATE GTest::gtest GTest::gtest_main stratova_cmd stratova_warnings)
target_compile_definitions(wine_render_tests PRIVATE STRATOVA_WINE_SH="${STRATOVA_WINE_SH}"
                           STRATOVA_WINDOWS_BIN="${STRATOVA_WINDOWS_BIN}"
                           STRATOVA_EXAMPLES="${PROJECT_SOURCE_DIR}/examples/sources")

# Neither the module nor the tool imports a Direct3D library (both load d3d11.dll at run time), so they load
# where it is missing. The import table must list KERNEL32 and nothing of Direct3D.
find_program(STRATOVA_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(STRATOVA_MINGW_NM x86_64-w64-mingw32-nm REQUIRED)
foreach(binary Stratova.aex stratova.exe)
  add_test(NAME Windows.NoDirect3DImports.${binary}
           COMMAND sh -c "imports=$(\"$1\" -p \"$2\" | grep 'DLL Name:') && echo \"$imports\" &&
                          echo \"$imports\" | grep -qi kernel32 && ! echo \"$imports\" | grep -qi -e d3d -e dxgi"
                   sh ${STRATOVA_MINGW_OBJDUMP} ${STRATOVA_WINDOWS_BIN}/${binary})
endforeach()

# The module is shipped without its symbol table and marked as a Windows (GUI) image.
add_test(NAME Windows.ModuleIsAStrippedGuiImage
         COMMAND sh -c "\"$1\" -p \"$3\" | grep -q 'Subsystem.*(Windows GUI)' && \"$2\" \"$3\" 2>&1 | grep -q 'no symbols'"
                 sh ${STRATOVA_MINGW_OBJDUMP} ${STRATOVA_MINGW_NM} ${STRATOVA_WINDOWS_BIN}/Stratova.aex)

add_test(NAME Windows.WineStart COMMAND ${STRATOVA_WINE_SH} start)
add_test(NAME Windows.ModuleTests COMMAND ${STRATOVA_WINE_SH} run ${STRATOVA_WINDOWS_BIN}/windows_module_tests.exe)
add_test(NAME Windows.Renders COMMAND wine_render_tests)
add_test(NAME Windows.WineStop COMMAND ${STRATOVA_WINE_SH} stop)
set_tests_properties(Windows.WineStart PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(Windows.WineStop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(Windows.ModuleTests Windows.Renders PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(Windows.Renders PROPERTIES DEPENDS Windows.ModuleTests)
set_tests_properties(Windows.WineStart Windows.ModuleTests Windows.Renders Windows.WineStop PROPERTIES
                     RESOURCE_LOCK wine ENVIRONMENT "STRATOVA_WINE_PREFIX=${STRATOVA_WINE_PREFIX}" TIMEOUT 600)

# The Direct3D 11 road, dispatched by Wine's and DXVK's runtimes with the shader compiler and DXVK that
# scripts/fetch-test-tools.sh fetches into STRATOVA_TEST_TOOLS; in a prefix and on a display of its own.
# Without them the test says so and is skipped.
if(DEFINED ENV{STRATOVA_TEST_TOOLS})
  set(STRATOVA_TEST_TOOLS_DEFAULT $ENV{STRATOVA_TEST_TOOLS})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(STRATOVA_TEST_TOOLS_DEFAULT $ENV{XDG_CACHE_HOME}/stratova/test-tools)
else()
  set(STRATOVA_TEST_TOOLS_DEFAULT $ENV{HOME}/.cache/stratova/test-tools)
endif()
set(STRATOVA_TEST_TOOLS ${STRATOVA_TEST_TOOLS_DEFAULT} CACHE PATH "Where scripts/fetch-test-tools.sh puts the test tools")
add_executable(wine_d3d11_tests windows/wine_d3d11_test.cpp)
target_link_libraries(wine_d3d11_tests PRIVATE GTest::gtest stratova_cmd stratova_warnings)
target_compile_definitions(wine_d3d11_tests PRIVATE STRATOVA_WINE_SH="${STRATOVA_WINE_SH}"
                           STRATOVA_WINDOWS_BIN="${STRATOVA_WINDOWS_BIN}"
                           STRATOVA_REFERENCE_SCENE="${CMAKE_CURRENT_SOURCE_DIR}/windows/reference_scene.json"
                           STRATOVA_EXAMPLES="${PROJECT_SOURCE_DIR}/examples/sources")
add_test(NAME Windows.Direct3D11 COMMAND wine_d3d11_tests)
set_tests_properties(Windows.Direct3D11 PROPERTIES
                     ENVIRONMENT "STRATOVA_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine-prefix-d3d11;STRATOVA_TEST_TOOLS=${STRATOVA_TEST_TOOLS}"
                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" RESOURCE_LOCK wine-d3d11 TIMEOUT 600)
