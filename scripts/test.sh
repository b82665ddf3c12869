#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: scripts/test.sh [--sanitize]
# The plain run also cross-builds the Windows module and tools and runs their tests under Wine; the
# --sanitize run builds the Linux code with AddressSanitizer and UndefinedBehaviorSanitizer instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" = "--sanitize" ]; then
  dir="$("$root/scripts/build.sh" --sanitize)"
else
  windows="$("$root/scripts/build-windows.sh")"
  dir="$root/build"
  cmake -S "$root" -B "$dir" -DSTRATOVA_WINDOWS_BUILD="$windows" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)" >&2
fi
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)"
