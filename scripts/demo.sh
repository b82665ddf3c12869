#!/usr/bin/env bash
# Installs what is missing, builds, and renders the demo pictures into out/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$("$root/scripts/build.sh" )"
"$dir/examples/core_demo" "$root/out"
echo "The demo pictures are in $root/out"
