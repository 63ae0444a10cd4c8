#!/usr/bin/env bash
# The setup programs' dialogs proven on a real Win32: the dialog driver (tests/windows/dialogdriver)
# runs NRPK70_Installer.exe and NRPK70_Uninstaller.exe under wine on a virtual display (Xvfb) in a
# fresh wine prefix, operates their dialogs as a user does and checks their logs and exit codes.
# The driver's pictures of the dialogs land in OUT/pictures.
#
#   bash scripts/run-dialog-driver.sh [OUT]        (default OUT: build-dialogdriver)
#
# The programs and the driver are those of the Windows build trees (scripts/build-windows.sh,
# which runs first when the tree is missing): the shipped 32-bit programs of build-win32 where
# this machine runs 32-bit wine, else their 64-bit builds from the same sources in build-win64
# (a kernel without 32-bit support cannot run wine's 32-bit loader; scripts/setup-wine.sh tells).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-dialogdriver}" && cd "${1:-$root/build-dialogdriver}" && pwd)
start=$SECONDS

# A fresh prefix each run: the cases expect a spooler without the driver's printers.
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
bash "$root/scripts/setup-wine.sh" "$WINEPREFIX"
if [ -f "$WINEPREFIX/wine32" ]; then
  build="$root/build-win32" loader=/usr/lib/wine/wine arch=x86
else
  build="$root/build-win64" loader=/usr/lib/wine/wine64 arch=x64
fi
[ -f "$build/CMakeCache.txt" ] || bash "$root/scripts/build-windows.sh"
cmake --build "$build" -j"$(nproc)" --target NRPK70_Installer NRPK70_Uninstaller dialogdriver >/dev/null

rm -rf "$out/package" "$out/pictures"
mkdir -p "$out/pictures"
cp -r "$root/setup/package" "$out/package"
cp "$build/setup/installer/NRPK70_Installer.exe" "$build/setup/uninstaller/NRPK70_Uninstaller.exe" "$out/package/"
cp "$build/tests/windows/dialogdriver/dialogdriver.exe" "$out/"

# The prefix draws its own window frames (the virtual display has no window manager), so the
# pictures show the captions; then the driver, in the same display session. Wine sees this
# machine's root as drive Z:.
echo "== dialog driver ($arch programs under wine)"
status=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  loader=$1 out=$2
  winpath() { local p=${1//\//\\}; echo "Z:$p"; }
  for key in Decorated Managed; do
    "$loader" reg add "HKCU\\Software\\Wine\\X11 Driver" /v $key /t REG_SZ /d N /f >/dev/null 2>&1
  done
  status=0
  "$loader" "$out/dialogdriver.exe" "$(winpath "$out/package")" "$(winpath "$out/pictures")" || status=$?
  wineserver -k || true
  exit $status' driver "$loader" "$out" || status=$?
echo "Dialog driver under wine: $((SECONDS - start)) s"
exit $status
