#!/usr/bin/env bash
# Installs what the renderer needs, builds the stratova command and the module (into build/, where the tests
# build too), and renders the example sources with a few looks into out/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$("$root/scripts/build.sh" --renderer)"
stratova="$dir/cmd/stratova"
src="$root/examples/sources"
out="$root/out"
mkdir -p "$out"

# The default stack: 64 slices of the logo, seen by the composition's default camera.
"$stratova" render "$src/logo.png" -o "$out/logo-default.png"
# Turned and tilted.
"$stratova" render "$src/letters.png" -o "$out/letters-turned.png" \
  --set "Rotation Y=35" --set "Rotation X=-20" --set "Tilt Amount=20" --set "Depth=150"
# A bevelled stack seen through a camera at the side.
"$stratova" render "$src/logo.png" -o "$out/logo-bevel-camera.png" \
  --set "Bevel Width=6" --set "Bevel Depth=40" --set "Bevel Bottom=on" --set "Side Brightness=45" \
  --camera-position 2100,250,-1500 --camera-target 960,540,100
# A translucent stack of a soft-edged disc.
"$stratova" render "$src/soft_disc.png" -o "$out/disc-translucent.png" \
  --set "Opacity=60" --set "Rotation Y=50" --set "Depth=300"

# A short sequence from a scene file: the first second of the turntable at half resolution, two frames at once.
"$stratova" render --scene "$root/examples/scenes/turntable.json" --frames 0-29 --downsample 2 --jobs 2 \
  -o "$out/turntable/turntable_####.png"
# The same second as a video (H.264, through ffmpeg).
"$stratova" render --scene "$root/examples/scenes/turntable.json" --frames 0-29 --downsample 2 --jobs 2 \
  -o "$out/turntable.mp4"

echo "The demo pictures are in $out (the sequence in $out/turntable/, its video $out/turntable.mp4)"
echo "Design a look in the browser (it prints the address to open; Ctrl+C stops it):"
echo "  $stratova preview $src/logo.png"
# The page draws its frames with the WebAssembly build, which the demo leaves out (it needs emscripten).
if ! grep -q '^STRATOVA_WEB_BUILD:PATH=.' "$dir/CMakeCache.txt"; then
  echo "The page draws its frames once its WebAssembly renderer is built in: scripts/build.sh builds it (and everything"
  echo "else), as does scripts/test.sh."
fi
