#!/usr/bin/env bash
# Checks a Windows binary from the built file, with the cross toolchain's objdump and windres:
#   check-binaries.sh TRIPLET FILE dll|program
# Both kinds: every imported DLL is a system DLL (the C and C++ runtimes are linked statically,
# so no libstdc++, libgcc or libwinpthread DLL may appear), and the version resource carries the
# package version 1.0.8.0. A dll exports exactly DllGetClassObject and DllCanUnloadNow, by
# these undecorated names. A program is a GUI program (subsystem windows) whose manifest asks
# for administrator rights and the common controls 6.
set -euo pipefail
triplet=$1 file=$2 kind=$3
system_dlls="advapi32.dll cfgmgr32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll setupapi.dll
             shell32.dll shlwapi.dll user32.dll winspool.drv"
status=0
fail() { echo "FAIL ${file##*/}: $*"; status=1; }

headers=$("$triplet-objdump" -p "$file")
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no imports found"
for dll in $imports; do
  grep -qw -- "$dll" <<<"$system_dlls" || fail "imports $dll, which is not a system DLL"
done

resources=$("$triplet-windres" -i "$file" -O rc)
grep -q "FILEVERSION 1, 0, 8, 0" <<<"$resources" || fail "no version resource 1.0.8.0"

case $kind in
  dll)
    # The export name table: "[   0] DllCanUnloadNow" lines after "[Ordinal/Name Pointer] Table".
    exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$headers" | sort | tr '\n' ' ')
    [ "$exports" = "DllCanUnloadNow DllGetClassObject " ] || fail "exports '$exports'"
    ;;
  program)
    grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || fail "not a GUI program"
    grep -q 'requireAdministrator' <<<"$resources" || fail "the manifest does not ask for administrator rights"
    grep -q 'Microsoft.Windows.Common-Controls"" version=""6.0.0.0' <<<"$resources" ||
      fail "the manifest does not ask for the common controls 6"
    ;;
  *) fail "unknown kind $kind" ;;
esac
[ $status -eq 0 ] && echo "ok ${file##*/}: imports $(echo $imports)"
exit $status
