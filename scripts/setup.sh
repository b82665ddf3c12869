#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose: scripts/setup.sh [renderer | tests]
#   renderer  what building and running the stratova command and the module needs (scripts/demo.sh)
#   tests     everything: the renderer's packages and those of the tests, the benchmarks, the fuzz targets,
#             the Windows cross build and the preview page's WebAssembly (the default; scripts/test.sh,
#             build.sh, build-windows.sh, build-web.sh, fuzz.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
purpose="${1:-tests}"
case "$purpose" in renderer | tests) ;; *) echo "usage: scripts/setup.sh [renderer | tests]" >&2; exit 2 ;; esac

# The renderer: what the stratova command and the module are built with and link, and what they run.
renderer=(
  cmake ninja-build g++ pkg-config  # the build
  libpng-dev libopenexr-dev         # image files: PNG and OpenEXR
  libvulkan-dev glslang-dev         # the module's GPU path: Vulkan, the kernel's HLSL compiled by glslang
  glslang-tools                     # ...whose CMake files name its glslangValidator, packaged apart
  libcli11-dev                      # the command's flags
  nlohmann-json3-dev                # scene files, and the preview's requests
  libcpp-httplib-dev                # the preview server (stratova preview)
  ffmpeg                            # video output (.mp4, .mov): the demo's video
)

# Only for the tests, the benchmarks, the fuzz targets, the Windows cross build and the page's WebAssembly.
tests=(
  clang-format                                           # the repository's code style
  libgtest-dev libgmock-dev                              # GoogleTest, the tests' framework
  libbenchmark-dev                                       # Google Benchmark, the speed goals in bench/
  mesa-vulkan-drivers                                    # lavapipe, the CPU Vulkan driver the GPU tests run on
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix  # the Windows cross build: MinGW-w64's compilers,
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev         # its tools and headers,
  googletest                                             # and GoogleTest's sources, built for Windows
  wine wine64 libwine xvfb xauth                         # the Windows tests under Wine, with a virtual display
  # the X and GL libraries Wine asks for
  libgl1-mesa-dri libglx-mesa0 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxxf86vm1 libxrender1
  slurmctld slurmd slurm-client munge                    # the farm test's private one-node Slurm cluster
  chromium                                               # the preview page's browser test, headless
  clang libclang-rt-14-dev                               # the fuzz targets: libFuzzer and the sanitizer runtimes
  emscripten                                             # the preview page's WebAssembly (scripts/build-web.sh)
)

wanted=("${renderer[@]}")
[ "$purpose" = tests ] && wanted+=("${tests[@]}")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$purpose" = tests ]; then
  # npm fetches lodepng's C source (the Windows build's PNG codec) at configure time and the browser test's
  # packages. Any npm will do: a machine whose Node.js comes with its own npm cannot take Debian's beside it.
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi
[ "$purpose" = tests ] || exit 0

# The tests' steps beyond Debian 12's packages, one line each.
# The preview page's browser test: puppeteer-core from the npm registry, as the lockfile pins it.
[ -d "$root/tests/serve/node_modules/puppeteer-core" ] || npm ci --prefix "$root/tests/serve" --no-audit --no-fund >&2
# Test tools that Debian 12 lacks (a shader compiler and DXVK for the Direct3D 11 tests under Wine), fetched
# from the next Debian release's packages into a cache folder; nothing is installed. Tests skip without them.
"$root/scripts/fetch-test-tools.sh" >/dev/null
