# Compiler flags per compiler, as two interface libraries:
#   stratova_warnings  warnings as errors, for our own code;
#   stratova_fp        the module's arithmetic exactly as written: every multiply and add rounded on its
#                      own, never fused into one instruction, so that every compiler and platform gives the
#                      same floats, bit for bit.
# GCC and Clang: -ffp-contract=off. MSVC: /fp:precise, which since Visual Studio 2022 (compiler 19.30)
# generates no contractions unless /fp:contract is given (earlier versions contract under /fp:precise, so
# they are refused); no /arch:AVX* either, so x64 code is SSE2 throughout. clang-cl takes /fp:precise and
# Clang's own -ffp-contract=off. Only the GCC builds (Linux and MinGW) are built and tested here.
add_library(stratova_warnings INTERFACE)
add_library(stratova_fp INTERFACE)
if(MSVC)
  # cl.exe and clang-cl. /utf-8: sources and execution character set UTF-8, as with GCC.
  target_compile_options(stratova_warnings INTERFACE /W4 /WX /permissive- /utf-8 /Zc:__cplusplus)
  target_compile_definitions(stratova_warnings INTERFACE _CRT_SECURE_NO_WARNINGS NOMINMAX WIN32_LEAN_AND_MEAN)
  target_compile_options(stratova_fp INTERFACE /fp:precise)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(stratova_fp INTERFACE /clang:-ffp-contract=off)
  elseif(MSVC_VERSION LESS 1930)
    message(FATAL_ERROR "MSVC ${MSVC_VERSION} fuses multiplies and adds under /fp:precise; "
                        "Visual Studio 2022 (19.30) or later is needed for the module's exact arithmetic")
  endif()
else()
  target_compile_options(stratova_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Werror)
  target_compile_options(stratova_fp INTERFACE -ffp-contract=off)
endif()
