#!/bin/sh
# Runs a program of the native build and the same program of the WebAssembly build (under Node) with the
# same arguments, and fails unless both print the same. With --controls STRATOVA first, the controls'
# description that `STRATOVA preview --export` writes is given as the first argument.
# Usage: compare_builds.sh [--controls STRATOVA] NATIVE_PROGRAM WASM_JS ARGS...
set -eu
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
controls=""
if [ "$1" = "--controls" ]; then
  "$2" preview --export "$work/page" >/dev/null
  controls="$work/page/controls.json"
  shift 2
fi
native="$1"
wasm="$2"
shift 2
"$native" $controls "$@" >"$work/native.txt"
node --no-experimental-fetch "$wasm" $controls "$@" >"$work/wasm.txt"
if ! cmp -s "$work/native.txt" "$work/wasm.txt"; then
  echo "the native and the WebAssembly builds print differently:"
  diff "$work/native.txt" "$work/wasm.txt" | head -20
  exit 1
fi
echo "$(wc -l <"$work/native.txt") lines alike"
