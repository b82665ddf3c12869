#!/usr/bin/env bash
# Installs what is missing, configures and builds, and prints the build folder. Used by test.sh and demo.sh.
#   scripts/build.sh [--renderer | --sanitize | --tsan] [-DNAME=VALUE ...]
#   (none)      everything, the tests and the benchmarks included, into build/
#   --renderer  the stratova command and the module alone, with the renderer's packages alone, into build/ as
#               well: a full build afterwards builds only what is left
#   --sanitize  the tests built with AddressSanitizer and UndefinedBehaviorSanitizer, into build-sanitize/
#   --tsan      the tests built with ThreadSanitizer, into build-tsan/
# Settings after the option go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build"
purpose=tests
targets=()
flags=(-DSTRATOVA_BUILD_TESTS=ON)
# The sanitizer builds: optimised lightly, with line tables only (enough for the sanitizers' reports to
# name files and lines), which halves their compile time against -O2 -g.
checked=(-DSTRATOVA_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
case "${1:-}" in
  --renderer)
    purpose=renderer
    targets=(--target stratova stratova_module)
    # A new folder is configured without the tests and benchmarks, whose packages may be missing; one that
    # a full build made keeps them.
    flags=()
    [ -f "$dir/CMakeCache.txt" ] || flags=(-DSTRATOVA_BUILD_TESTS=OFF -DSTRATOVA_BUILD_BENCHMARKS=OFF)
    shift ;;
  --sanitize) dir="$root/build-sanitize"; flags+=(-DSTRATOVA_SANITIZE=ON "${checked[@]}"); shift ;;
  --tsan) dir="$root/build-tsan"; flags+=(-DSTRATOVA_TSAN=ON "${checked[@]}"); shift ;;
  *) flags+=(-DSTRATOVA_BUILD_BENCHMARKS=ON) ;;
esac
"$root/scripts/setup.sh" "$purpose" >&2
# The preview page's WebAssembly, built into `stratova preview`; the renderer alone goes without it (and
# without emscripten): its page then says that it cannot render.
[ "$purpose" = renderer ] || flags+=(-DSTRATOVA_WEB_BUILD="$("$root/scripts/build-web.sh")")
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" "$@" >&2
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}" >&2
echo "$dir"
