#!/usr/bin/env bash
# Builds the Windows binaries with the mingw-w64 cross compilers, x64 in build-win64 and x86 in
# build-win32, then assembles the package folder the installer runs from, dist/NRP-K70/, and its
# archive dist/NRP-K70.zip (scripts/package-windows.sh), and prints what each of its files is:
# built here (the setup programs, the rendering plug-in), a sample, or a placeholder of a
# component built outside this project, to be replaced by the real one (docs/windows.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-windows.sh"

for arch in x64 x86; do
  case $arch in
    x64) dir="$root/build-win64"; toolchain=mingw-w64-x86_64.cmake ;;
    x86) dir="$root/build-win32"; toolchain=mingw-w64-i686.cmake ;;
  esac
  echo "== Windows build ($arch)"
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DNK_WERROR=ON >/dev/null
  cmake --build "$dir" -j"$(nproc)"
done

bash "$root/scripts/package-windows.sh"
