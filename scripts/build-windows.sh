#!/usr/bin/env bash
# Cross-builds the Windows module Stratova.aex and stratova.exe into build-windows/ with MinGW-w64 (the
# CMake preset "mingw" does the same). The module's resource bytes are written at build time by pipl_writer
# built for this machine alone; lodepng's source is fetched from npm at configure time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-windows"
"$root/scripts/setup.sh" tests >&2
# STRATOVA_PIPL_FILE is cleared: earlier builds took the bytes from a native build's file.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSTRATOVA_PIPL_FILE= -DSTRATOVA_BUILD_BENCHMARKS=OFF >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
echo "$dir"
