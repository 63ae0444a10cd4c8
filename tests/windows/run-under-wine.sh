#!/usr/bin/env bash
# Runs a Windows test program under wine in the prefix named by NK_WINEPREFIX (made by
# scripts/setup-wine.sh): wine64 for a 64-bit program, wine for a 32-bit one when the prefix
# runs 32-bit programs. Exits 77 (CTest: skipped) when there is no such prefix.
#   run-under-wine.sh PROGRAM.exe [ARGS...]
set -euo pipefail
program=$1; shift
if [ -z "${NK_WINEPREFIX:-}" ] || [ ! -f "$NK_WINEPREFIX/system.reg" ]; then
  echo "no wine prefix (NK_WINEPREFIX): not run"
  exit 77
fi
if objdump -f "$program" 2>/dev/null | grep -q "pei-i386"; then
  [ -f "$NK_WINEPREFIX/wine32" ] || { echo "the prefix runs no 32-bit programs: not run"; exit 77; }
  loader=wine
else
  loader=wine64
fi
WINEPREFIX=$NK_WINEPREFIX WINEDEBUG=-all exec "$loader" "$program" "$@"
