#!/usr/bin/env bash
# Installs wine (64-bit; and 32-bit through the i386 architecture when that installs in time)
# and prepares a wine prefix without a display or any prompt:
#   bash scripts/setup-wine.sh PREFIX
# Afterwards "WINEPREFIX=PREFIX wine64 X.exe" runs 64-bit programs; PREFIX/wine32 exists when
# 32-bit programs run too (wine with the i386 loader). WINEDEBUG=-all keeps wine quiet.
# NK_WINE32=0 skips the 32-bit part; NK_WINE32_BUDGET (seconds, default 240) bounds it.
set -euo pipefail
prefix=$1
export DEBIAN_FRONTEND=noninteractive WINEDEBUG=-all

missing=()
for p in wine wine64 xvfb xauth; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

wine32=0
if dpkg -s wine32:i386 >/dev/null 2>&1; then
  wine32=1
elif [ "${NK_WINE32:-1}" != 0 ]; then
  echo "Installing 32-bit wine (i386), at most ${NK_WINE32_BUDGET:-240} s"
  dpkg --add-architecture i386
  if timeout "${NK_WINE32_BUDGET:-240}" bash -c \
       'apt-get update -qq && apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null'; then
    wine32=1
  else
    echo "32-bit wine did not install in time: the 32-bit programs are not run under wine"
    dpkg --configure -a >/dev/null 2>&1 || true
  fi
fi

# The prefix: made once, headless (wineboot under a virtual display, no Mono or Gecko prompt).
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree=;mshtml=" xvfb-run -a wineboot -i >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w
fi
if [ $wine32 = 1 ] && [ -d "$prefix/drive_c/windows/syswow64" ]; then
  touch "$prefix/wine32"
else
  rm -f "$prefix/wine32"
fi
echo "wine prefix: $prefix (32-bit programs: $([ -f "$prefix/wine32" ] && echo yes || echo no))"
