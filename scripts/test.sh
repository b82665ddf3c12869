#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: scripts/test.sh [--sanitize]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$("$root/scripts/build.sh" "$@" )"
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)"
