#!/usr/bin/env bash
# Builds the preview page's WebAssembly with emscripten into build-web/: the threaded module (for pages the
# server isolates, with SharedArrayBuffer) together with the render core's test suites and the programs
# compared with the native build, and in build-web/single/ the module for one thread (pages served without
# isolation, such as an exported folder on any static server). Prints build-web's path; a native build
# given it (-DSTRATOVA_WEB_BUILD) builds the modules into `stratova preview` and runs the comparisons.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-web"
"$root/scripts/setup.sh" >&2
emcmake cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRATOVA_BUILD_BENCHMARKS=OFF >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
emcmake cmake -S "$root" -B "$dir/single" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRATOVA_WEB_THREADS=OFF \
  -DSTRATOVA_BUILD_TESTS=OFF -DSTRATOVA_BUILD_BENCHMARKS=OFF >&2
cmake --build "$dir/single" --parallel "$(nproc)" >&2
echo "$dir"
