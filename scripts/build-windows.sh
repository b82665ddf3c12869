#!/usr/bin/env bash
# Cross-builds the Windows module Stratova.aex and stratova.exe into build-windows/ with MinGW-w64.
# The native build comes first: its pipl_writer writes the resource bytes the module carries.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="$("$root/scripts/build.sh")"
dir="$root/build-windows"
mkdir -p "$dir"
"$native/host/pipl_writer" "$dir/Stratova.pipl"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSTRATOVA_PIPL_FILE="$dir/Stratova.pipl" -DSTRATOVA_BUILD_BENCHMARKS=OFF >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
echo "$dir"
