#!/usr/bin/env bash
# Builds the Windows binaries with the mingw-w64 cross compilers, x64 in build-win64 and x86 in
# build-win32, and assembles the package folder the installer runs from, dist/NRP-K70/, and its
# archive dist/NRP-K70.zip:
#   NRPK70_Installer.exe, NRPK70_Uninstaller.exe   the setup programs (x86)
#   NKUNI70.dll                                    the rendering plug-in (x64)
#   Driver64/, Driver32/                           the driver files per architecture, with the
#                                                  plug-in's x64 and x86 builds
#   NRPK70.inf, NRPK70_Config.VTX, PreviewBin/ and the package's other components, which this
#   project does not build (taken from the sample package setup/package)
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

echo "== package folder"
dist="$root/dist"
package="$dist/NRP-K70"
rm -rf "$package" "$dist/NRP-K70.zip"
mkdir -p "$dist"
cp -r "$root/setup/package" "$package"
cp "$root/build-win32/setup/installer/NRPK70_Installer.exe" "$root/build-win32/setup/uninstaller/NRPK70_Uninstaller.exe" \
   "$package/"
cp "$root/build-win64/plugin/NKUNI70.dll" "$package/"
cp "$root/build-win64/plugin/NKUNI70.dll" "$package/Driver64/"
cp "$root/build-win32/plugin/NKUNI70.dll" "$package/Driver32/"
(cd "$dist" && cmake -E tar cf NRP-K70.zip --format=zip NRP-K70)
echo "Package folder: $package"
echo "Archive: $dist/NRP-K70.zip"
