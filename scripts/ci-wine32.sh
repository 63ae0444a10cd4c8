#!/usr/bin/env bash
# CI's last step: the shipped x86 programs run under 32-bit wine through qemu's user emulation
# (scripts/setup-wine32.sh; it upgrades some amd64 libraries in step, hence last).
#   bash scripts/ci-wine32.sh [LINUX_BUILD_DIR]        (default build-asan)
# 1. the replay of the examples and of tests/replay/jobs through the x86 NKUNI70.dll
#    (scripts/replay-windows.sh --x86), byte-identical with this machine's output;
# 2. the WOW64 probe (tests/windows/wow64probe), 64-bit then 32-bit: what each process is told
#    and where its writes through System32, System32\spool, Sysnative, HKLM\SOFTWARE and
#    HKLM\SYSTEM landed in the prefix;
# 3. the shipped package dist/NRP-K70 (scripts/build-windows.sh): "NRPK70_Installer.exe /si USB",
#    then "NRPK70_Uninstaller.exe /su" from where the installer put it; for each, its exit code,
#    its log, and the files and registry keys it added or removed in the prefix.
# Where the recipe cannot run here the step says why in one line and ends with exit 0. The
# binfmt_misc entry is removed at the end, so that the machine's other scripts see its kernel
# as it is (they keep to 64-bit wine where 32-bit programs run only emulated).
# Each 32-bit process takes 7-9 s; everything stays in build-wine32/ and build-x86-run/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${1:-$root/build-asan}
start=$SECONDS
trap 'bash "$root/scripts/setup-wine32.sh" --remove; echo "x86 programs under 32-bit wine: $((SECONDS - start)) s"' EXIT

prefix="$root/build-wine32"
set +e
bash "$root/scripts/setup-wine32.sh" "$prefix"
rc=$?
set -e
if [ $rc = 3 ]; then
  echo "x86 programs under 32-bit wine: skipped"
  exit 0
fi
[ $rc = 0 ] || exit $rc
echo "32-bit wine set up: $((SECONDS - start)) s"

# ---- the x86 programs (the Windows builds of CI's earlier step; built here when missing)
[ -f "$root/build-win32/CMakeCache.txt" ] && [ -f "$root/build-win64/CMakeCache.txt" ] && [ -d "$root/dist/NRP-K70" ] ||
  bash "$root/scripts/build-windows.sh"
cmake --build "$root/build-win32" --target wow64probe >/dev/null
cmake --build "$root/build-win64" --target wow64probe >/dev/null
[ -x "$linux_build/host/nrpk70-print" ] || bash "$root/scripts/build.sh" "$linux_build" -DNK_SANITIZE=ON -- nrpk70-print

status=0
step=$SECONDS
bash "$root/scripts/replay-windows.sh" --x86 "$linux_build" "$root/build-win32" || status=1
echo "replay through the x86 plug-in: $((SECONDS - step)) s"

# ---- what the prefix shows: wine's own folders and registry files, read from outside
# shellcheck source=/dev/null
. "$prefix/wine32-env"
export WINEPREFIX=$prefix
out="$root/build-x86-run"
rm -rf "$out"
mkdir -p "$out"
drive="$prefix/drive_c"
snapshot() {  # snapshot NAME: the prefix's files and registry keys (wine has saved them)
  wineserver -w
  (cd "$drive" && find . \( -path ./users -o -path ./windows/temp -o -path ./windows/Installer \) -prune -o -print |
   sed 's|^\.||' | sort) >"$out/$1.files"
  # wine's files name a key whose only content is subkeys through those subkeys: every key is
  # listed with its parents, so that a key that gains its first subkey is not seen as removed.
  keys() {  # keys FILE HIVE
    grep '^\[' "$1" | sed 's/^\[//; s/\] [0-9]*$//' |
      awk -F'\\\\\\\\' -v hive="$2" '{ key = hive; for (i = 1; i <= NF; i++) { key = key "\\" $i; print key } }'
  }
  { keys "$prefix/system.reg" HKLM; keys "$prefix/user.reg" HKCU; } | sort -u >"$out/$1.keys"
}
changes() {  # changes BEFORE AFTER: the files and keys added (+) and removed (-)
  comm -13 "$out/$1.files" "$out/$2.files" | sed 's|/|\\|g; s|^|  + C:|'
  comm -23 "$out/$1.files" "$out/$2.files" | sed 's|/|\\|g; s|^|  - C:|'
  comm -13 "$out/$1.keys" "$out/$2.keys" | sed 's|^|  + key |'
  comm -23 "$out/$1.keys" "$out/$2.keys" | sed 's|^|  - key |'
}
setup_log() {  # the UTF-16 setup log of a program, as text
  iconv -f UTF-16 -t UTF-8 "$drive/Temp/$1" 2>/dev/null | tr -d '\r' | sed 's/^/  | /' || echo "  (no log $1)"
}

echo "== the WOW64 probe: 64-bit, then 32-bit"
step=$SECONDS
for bits in 64 32; do
  case $bits in
    64) loader=/usr/lib/wine/wine64 build="$root/build-win64" ;;
    32) loader=/usr/lib/wine/wine build="$root/build-win32" ;;
  esac
  # A tag of its own each run, so that the marks of an earlier run in the prefix do not hide these.
  tag="x$bits-$(date +%s)"
  snapshot "probe$bits-before"
  "$loader" "$build/tests/windows/wow64probe/wow64probe.exe" "$tag" >"$out/probe$bits.txt" 2>&1 || status=1
  snapshot "probe$bits-after"
  echo "-- $bits-bit process: what it is told"
  sed 's/^/  /' "$out/probe$bits.txt"
  echo "-- $bits-bit process: where its marks landed"
  changes "probe$bits-before" "probe$bits-after" | grep -F -e "nk-$tag" -e "NkProbe-$tag" || echo "  (none)"
done
echo "WOW64 probe: $((SECONDS - step)) s"

echo "== the shipped x86 installer and uninstaller"
step=$SECONDS
package="$out/NRP-K70"
cp -r "$root/dist/NRP-K70" "$package"
run() {  # run NAME FOLDER PROGRAM ARGUMENTS...: a 32-bit program on a virtual display
  local name=$1 folder=$2
  shift 2
  snapshot "$name-before"
  set +e
  (cd "$folder" && xvfb-run -a /usr/lib/wine/wine "$@" >"$out/$name.out" 2>&1)
  code=$?
  set -e
  snapshot "$name-after"
  echo "-- $name: exit code $code"
  changes "$name-before" "$name-after"
}
expect_code() {  # expect_code NAME CODE...: a crash or an unexpected end fails the step
  local name=$1 c
  shift
  for c in "$@"; do [ "$code" = "$c" ] && return 0; done
  echo "UNEXPECTED: $name ended with exit code $code (expected: $*)"
  cat "$out/$name.out"
  status=1
}
# Under wine no driver can be installed (wine's printer set-up tool has no /ia), so the
# installer's run ends with 1, a failed step; anything else, a crash above all, is a fault.
run installer "$package" NRPK70_Installer.exe /si USB
expect_code installer 1
echo "-- the installer's log"
setup_log NRP-K70_Installer.txt
uninstaller="$drive/windows/NRP-K70/NRPK70_Uninstaller.exe"
folder="$package"
if [ -f "$uninstaller" ]; then
  folder=$(dirname "$uninstaller")
else
  echo "-- the installer left no uninstaller in C:\\windows\\NRP-K70: the uninstaller runs from the package"
fi
run uninstaller "$folder" NRPK70_Uninstaller.exe /su
expect_code uninstaller 0
echo "-- the uninstaller's log"
setup_log NRP-K70_UnInstaller.txt
echo "setup programs: $((SECONDS - step)) s"
exit $status
