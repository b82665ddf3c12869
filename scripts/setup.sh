#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need, when any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libopenexr-dev libcli11-dev
  libvulkan-dev mesa-vulkan-drivers glslang-dev glslang-tools
  # The Windows module: MinGW-w64, GoogleTest's sources for its tests, and Wine with a virtual display.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  googletest wine wine64 libwine xvfb xauth
  libgl1-mesa-dri libglx-mesa0 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxxf86vm1 libxrender1
  # Scene files, video output through ffmpeg, and a private one-node Slurm cluster for the farm test.
  nlohmann-json3-dev ffmpeg slurmctld slurmd slurm-client munge
  # The preview server (cpp-httplib) and its browser tests (Chromium, headless, driven from Node).
  libcpp-httplib-dev chromium
  # The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
  clang libclang-rt-14-dev
  # The preview page's renderer: the render core compiled to WebAssembly (scripts/build-web.sh), whose test
  # suites run under Node.js. Not needed to build or run the renderer itself.
  emscripten
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm fetches lodepng's C source (the Windows build's PNG codec) at configure time. Any npm will do: a
# machine whose Node.js comes with its own npm cannot take Debian's npm package beside it.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

# The preview page's browser test: puppeteer-core from the npm registry, as the lockfile pins it.
serve_tests="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/serve" && pwd)"
if [ ! -d "$serve_tests/node_modules/puppeteer-core" ]; then
  npm ci --prefix "$serve_tests" --no-audit --no-fund >&2
fi

# Test tools that Debian 12 lacks (a shader compiler and DXVK for the Direct3D 11 tests under Wine), fetched
# from the next Debian release's packages into a cache folder; nothing is installed. Tests skip without them.
"$(dirname "${BASH_SOURCE[0]}")/fetch-test-tools.sh" >/dev/null
