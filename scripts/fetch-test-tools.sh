#!/usr/bin/env bash
# Fetches the Windows test tools that Debian 12 lacks from the next Debian release's packages, into a cache
# folder, for the Direct3D 11 tests under Wine: a shader compiler that compiles the kernel (Wine 10's
# d3dcompiler_47.dll, a Windows DLL, from libwine) and a second Direct3D 11 runtime (DXVK's d3d11.dll and
# dxgi.dll, from dxvk-wine64). Nothing is installed: apt reads a private sources list into the cache,
# `apt-get download` fetches the two packages (checked against the archive's signed index) and `dpkg-deb`
# unpacks the few files needed. Prints the folder holding them.
#
# Wine's d3dcompiler_47.dll is a front end: the compiler itself (vkd3d-shader) is linked into Wine's
# wined3d.dll, whose functions it imports. Under Debian 12's Wine 8 that import would find Wine 8's older
# compiler, which cannot compile compute shaders, and Wine 10's wined3d.dll cannot stand in for Wine 8's
# (its Direct3D runtime is Wine 8's). So Wine 10's wined3d.dll is kept as vkd3dsh.dll, and the compiler
# DLL's import is renamed to it: the two load beside Wine 8's own Direct3D.
#
#   scripts/fetch-test-tools.sh     the folder is STRATOVA_TEST_TOOLS, else ~/.cache/stratova/test-tools
#
# When the packages cannot be had it says why and exits 0 without the folder's "complete" mark: the tests
# that need them are then skipped, saying so.
set -euo pipefail
tools="${STRATOVA_TEST_TOOLS:-${XDG_CACHE_HOME:-$HOME/.cache}/stratova/test-tools}"
release=trixie
packages=(libwine dxvk-wine64)

if [ -f "$tools/complete" ]; then
  echo "$tools"
  exit 0
fi

# The Debian archive this machine already uses (its first non-security source), else Debian's own.
archive="$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
  tr ' ' '\n' | grep -v security | head -n 1 || true)"
if [ -z "$archive" ] && [ -f /etc/apt/sources.list ]; then
  archive="$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list)"
fi
archive="${archive:-http://deb.debian.org/debian}"

work="$tools.partial"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/debs"
trap 'rm -rf "$work"' EXIT
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $release main" >"$work/apt/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o Dir::State::status=/dev/null
  -o APT::Architecture=amd64 -o APT::Architectures=amd64 -o Debug::NoLocking=1 -o APT::Sandbox::User=root
)

skip() {
  echo "fetch-test-tools: $1; the Direct3D 11 tests under Wine will be skipped" >&2
  exit 0
}

echo "fetch-test-tools: fetching ${packages[*]} from Debian $release ($archive)" >&2
apt-get "${apt_options[@]}" -q update >&2 || skip "the package lists of Debian $release could not be read"
(cd "$work/debs" && apt-get "${apt_options[@]}" -q download "${packages[@]}" >&2) ||
  skip "${packages[*]} could not be downloaded from Debian $release"

unpacked="$work/unpacked"
mkdir -p "$unpacked"
compiler=./usr/lib/x86_64-linux-gnu/wine/x86_64-windows/d3dcompiler_47.dll
shader_compiler=./usr/lib/x86_64-linux-gnu/wine/x86_64-windows/wined3d.dll
dpkg-deb --fsys-tarfile "$work"/debs/libwine_*.deb | tar -x -C "$unpacked" "$compiler" "$shader_compiler" ||
  skip "libwine holds no $compiler or $shader_compiler"
dpkg-deb -x "$work"/debs/dxvk-wine64_*.deb "$unpacked" || skip "dxvk-wine64 could not be unpacked"

mkdir -p "$work/out/dxvk"
# Wine marks its own DLLs as built in ("Wine builtin DLL" after the DOS header), and loads its own build in
# place of a file so marked: the mark is cleared so that these load as native DLLs.
native() {
  [ "$(dd if="$1" bs=1 skip=64 count=16 2>/dev/null)" = "Wine builtin DLL" ] ||
    skip "$(basename "$1") does not carry Wine's mark where expected"
  dd if=/dev/zero of="$1" bs=1 seek=64 count=16 conv=notrunc 2>/dev/null
}
cp "$unpacked/$compiler" "$work/out/d3dcompiler_47.dll"
cp "$unpacked/$shader_compiler" "$work/out/vkd3dsh.dll"
native "$work/out/d3dcompiler_47.dll"
native "$work/out/vkd3dsh.dll"
# The imported library's name, in the import directory: same length, so nothing else moves.
at="$(grep -obUa 'wined3d\.dll' "$work/out/d3dcompiler_47.dll" | cut -d: -f1)"
[ -n "$at" ] && [ "$(echo "$at" | wc -l)" -eq 1 ] || skip "the compiler DLL does not import wined3d.dll once"
printf 'vkd3dsh.dll' | dd of="$work/out/d3dcompiler_47.dll" bs=1 seek="$at" conv=notrunc 2>/dev/null
# Debian installs DXVK's Windows DLLs under names ending in .so.
for dll in d3d11 dxgi; do
  cp "$unpacked/usr/lib/dxvk/wine64/$dll.dll.so" "$work/out/dxvk/$dll.dll" ||
    skip "dxvk-wine64 holds no $dll.dll"
done
for deb in "$work"/debs/*.deb; do dpkg-deb -W --showformat='${Package} ${Version}\n' "$deb"; done \
  >"$work/out/versions.txt"
touch "$work/out/complete"

rm -rf "$tools"
mkdir -p "$(dirname "$tools")"
mv "$work/out" "$tools"
echo "fetch-test-tools: $(paste -sd ',' "$tools/versions.txt" | sed 's/,/, /g') in $tools" >&2
echo "$tools"
