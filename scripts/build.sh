#!/usr/bin/env bash
# Configures and builds into build/ (build-sanitize/ with --sanitize: AddressSanitizer and
# UndefinedBehaviorSanitizer; build-tsan/ with --tsan: ThreadSanitizer). Used by test.sh and demo.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build"
flags=()
# The sanitizer builds: optimised lightly, with line tables only (enough for the sanitizers' reports to
# name files and lines), which halves their compile time against -O2 -g.
checked=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-sanitize"
  flags+=(-DSTRATOVA_SANITIZE=ON -DSTRATOVA_BUILD_BENCHMARKS=OFF "${checked[@]}")
elif [ "${1:-}" = "--tsan" ]; then
  dir="$root/build-tsan"
  flags+=(-DSTRATOVA_TSAN=ON -DSTRATOVA_BUILD_BENCHMARKS=OFF "${checked[@]}")
fi
"$root/scripts/setup.sh" >&2
# The preview page's WebAssembly, built into `stratova preview`.
web="$("$root/scripts/build-web.sh")"
cmake -S "$root" -B "$dir" -G Ninja -DSTRATOVA_WEB_BUILD="$web" "${flags[@]}" >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
echo "$dir"
