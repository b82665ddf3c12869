#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs one of them for a while:
#   scripts/fuzz.sh TARGET MINUTES      (TARGET: entry_point, png_reader, exr_reader or scene_file)
# It starts from the seed corpus kept in fuzz/corpus/TARGET/ and keeps what it finds in
# build-fuzz/corpus/TARGET/; an input that crashes is written to build-fuzz/crashes/TARGET/ and makes the
# script fail. It prints libFuzzer's final statistics (executions, new coverage). STRATOVA_FUZZ_SEED fixes
# the random seed (CI's runs use one, so that they repeat); unset, every run draws its own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() {
  echo "usage: scripts/fuzz.sh TARGET MINUTES (TARGET: entry_point, png_reader, exr_reader, scene_file)" >&2
  exit 2
}
[ $# -eq 2 ] || usage
target="$1"
minutes="$2"
case "$target" in entry_point | png_reader | exr_reader | scene_file) ;; *) usage ;; esac
[[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || usage
seconds="$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); print (s < 1 ? 1 : s) }')"

"$root/scripts/setup.sh" tests >&2
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DSTRATOVA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$dir" --parallel "$(nproc)" --target "${target}_fuzz" >&2

corpus="$dir/corpus/$target"
crashes="$dir/crashes/$target"
mkdir -p "$corpus" "$crashes"
echo "fuzzing $target for $seconds s" >&2
seed="${STRATOVA_FUZZ_SEED:-0}"
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "STRATOVA_FUZZ_SEED must be a whole number" >&2; exit 2; }
"$dir/fuzz/${target}_fuzz" -seed="$seed" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$crashes/" "$corpus" "$root/fuzz/corpus/$target"
