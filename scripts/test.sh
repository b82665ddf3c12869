#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: scripts/test.sh [--sanitize | --tsan]
# Every run builds the preview page's WebAssembly (scripts/build-web.sh) into the program. The plain run
# also runs the WebAssembly build's test suites under Node.js and compares it with the native build, and
# cross-builds the Windows module and tools and runs their tests under Wine; the --sanitize run builds the
# Linux code with AddressSanitizer and UndefinedBehaviorSanitizer instead, the --tsan run with
# ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" = "--sanitize" ] || [ "${1:-}" = "--tsan" ]; then
  dir="$("$root/scripts/build.sh" "$1")"
else
  windows="$("$root/scripts/build-windows.sh")"
  dir="$("$root/scripts/build.sh" -DSTRATOVA_WINDOWS_BUILD="$windows")"
fi
cd "$dir"
# Libraries built without ThreadSanitizer whose own synchronisation it cannot see.
if [ "${1:-}" = "--tsan" ]; then
  export TSAN_OPTIONS="suppressions=$root/tests/tsan_suppressions.txt ${TSAN_OPTIONS:-}"
fi
ctest --output-on-failure --parallel "$(nproc)"
