#!/usr/bin/env bash
# Installs wine (64-bit; and 32-bit through the i386 architecture when this machine's kernel
# runs 32-bit programs and it installs in time) and prepares a wine prefix without a display or
# any prompt:
#   bash scripts/setup-wine.sh PREFIX
# Afterwards "WINEPREFIX=PREFIX /usr/lib/wine/wine64 X.exe" runs 64-bit programs; the file
# PREFIX/wine32 exists when "/usr/lib/wine/wine X.exe" runs 32-bit programs too (the loaders are
# named, because Debian's "wine" picks the 32-bit one whenever it is installed).
# WINEDEBUG=-all keeps wine quiet.
# NK_WINE32=0 skips the 32-bit part; NK_WINE32_BUDGET (seconds, default 300) bounds its install.
set -euo pipefail
# wine takes only an absolute prefix: a relative one is made absolute here.
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
export WINEDEBUG=-all

install=$(dirname "$0")/install-packages.sh
bash "$install" wine wine64 xvfb xauth

# 32-bit wine here needs a kernel that runs 32-bit programs itself. Where they run only through
# qemu's user emulation (scripts/setup-wine32.sh registers it), every 32-bit process needs the
# settings that script gives, so the checks of this prefix keep to 64-bit programs there.
wine32=0
if [ "${NK_WINE32:-1}" = 0 ]; then
  echo "32-bit wine: not wanted (NK_WINE32=0)"
elif ! bash "$(dirname "$0")/i386-probe.sh" native; then
  echo "32-bit wine: this machine's kernel runs no 32-bit programs"
elif dpkg -s wine32:i386 >/dev/null 2>&1; then
  wine32=1
else
  echo "Installing 32-bit wine (i386), at most ${NK_WINE32_BUDGET:-300} s"
  dpkg --add-architecture i386
  if timeout "${NK_WINE32_BUDGET:-300}" bash "$install" wine32:i386; then
    wine32=1
  else
    echo "32-bit wine did not install in time"
    dpkg --configure -a >/dev/null 2>&1 || true
  fi
fi

# The prefix: made once, headless (wineboot under a virtual display, no Mono or Gecko prompt).
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  WINEPREFIX=$prefix WINELOADER=/usr/lib/wine/wine64 WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree=;mshtml=" \
    xvfb-run -a /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w
fi
rm -f "$prefix/wine32"
if [ $wine32 = 1 ] && WINEPREFIX=$prefix /usr/lib/wine/wine cmd /c exit >/dev/null 2>&1; then
  touch "$prefix/wine32"
fi
echo "wine prefix: $prefix (32-bit programs: $([ -f "$prefix/wine32" ] && echo yes || echo no))"
