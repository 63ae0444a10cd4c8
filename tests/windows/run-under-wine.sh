#!/usr/bin/env bash
# Runs a Windows test program under wine, in the wine prefix NK_WINEPREFIX (made by
# scripts/setup-wine.sh):
#   run-under-wine.sh 64|32 PROGRAM [ARGUMENTS...]
# Exits 77, which CTest counts as a skip, when NK_WINEPREFIX names no prefix, or for a 32-bit
# program when the prefix runs no 32-bit programs (no file "wine32" in it). The program sees
# NK_UNDER_WINE=1, so that a case where wine is known to differ from Windows can say so.
set -euo pipefail
bits=$1 program=$2
shift 2
if [ -z "${NK_WINEPREFIX:-}" ] || [ ! -f "$NK_WINEPREFIX/system.reg" ]; then
  echo "no wine prefix (NK_WINEPREFIX): not run under wine"
  exit 77
fi
loader=/usr/lib/wine/wine64
if [ "$bits" = 32 ]; then
  if [ ! -f "$NK_WINEPREFIX/wine32" ]; then
    echo "the wine prefix runs no 32-bit programs: not run under wine"
    exit 77
  fi
  loader=/usr/lib/wine/wine
fi
export WINEPREFIX=$NK_WINEPREFIX WINELOADER=$loader WINEDEBUG=${WINEDEBUG:--all} NK_UNDER_WINE=1
exec "$loader" "$program" "$@"
