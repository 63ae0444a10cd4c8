#!/usr/bin/env bash
# Runs the shipped 32-bit Windows programs here, where the kernel runs no 32-bit code: 32-bit
# wine through qemu's user emulation, from Debian packages only.
#   bash scripts/setup-wine32.sh PREFIX
# - qemu-user-static, and a binfmt_misc entry "nk-i386" (binfmt_misc mounted when it is not)
#   handing i386 programs to qemu-i386-static, with the F flag, so that the emulator is opened
#   once at registration and serves every later process;
# - the i386 architecture and wine32:i386 (about 3 minutes; it brings some amd64 libraries to
#   the same version in step, so CI runs this after everything else);
# - a 64-bit prefix made by "wine64 wineboot -i" (scripts/setup-wine.sh): the wine server and
#   services run natively and only the 32-bit program itself runs under qemu;
# - PREFIX/wine32-env, the settings every 32-bit process needs, to be sourced:
#   QEMU_RESERVED_VA=0x81000000 (without it a 32-bit process spends 80-90 s starting; 0x80100000
#   is too small) and WINEDLLOVERRIDES=winedbg.exe=d (a crash ends the process instead of
#   starting the debugger, which cannot run under the emulation).
# Then ". PREFIX/wine32-env; /usr/lib/wine/wine X.exe" runs a 32-bit program: 7-9 s a process;
# at most one extra thread at a time (two or more running at once crash the process); access
# violations arrive as illegal-instruction exceptions.
# Exit 0 when a 32-bit program ran in the prefix; exit 3 with one line "32-bit wine cannot run
# here: REASON" when the recipe cannot run on this machine.
# "bash scripts/setup-wine32.sh --remove" unregisters the binfmt_misc entry again.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
entry=/proc/sys/fs/binfmt_misc/nk-i386

cannot() {
  echo "32-bit wine cannot run here: $*"
  exit 3
}

if [ "${1:-}" = --remove ]; then
  if [ -f "$entry" ]; then echo -1 >"$entry"; fi
  exit 0
fi
[ $# -eq 1 ] || { echo "usage: setup-wine32.sh PREFIX | --remove" >&2; exit 2; }
[ "$(id -u)" = 0 ] || cannot "the packages and the binfmt_misc entry need root"
[ "$(uname -m)" = x86_64 ] || cannot "this is not an x86-64 machine ($(uname -m))"

# ---- qemu, and the kernel told to run i386 programs through it
bash "$scripts/install-packages.sh" qemu-user-static >/dev/null 2>&1 ||
  cannot "qemu-user-static does not install"
qemu=/usr/bin/qemu-i386-static
[ -x "$qemu" ] || cannot "qemu-user-static has no $qemu"
if ! bash "$scripts/i386-probe.sh"; then
  if [ ! -f /proc/sys/fs/binfmt_misc/register ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null ||
      cannot "binfmt_misc cannot be mounted"
  fi
  if [ ! -f "$entry" ]; then
    # The ELF header of an i386 executable or shared object (class 32-bit, little-endian,
    # machine 3), masked as binfmt_misc's own i386 entries are.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":nk-i386:M::$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register 2>/dev/null ||
      cannot "the kernel refuses the binfmt_misc entry for i386 programs"
  fi
  bash "$scripts/i386-probe.sh" || cannot "an i386 program does not run through $qemu"
fi

# ---- 32-bit wine beside the 64-bit one, then the 64-bit prefix
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  echo "Installing 32-bit wine (i386), at most ${NK_WINE32_BUDGET:-600} s"
  dpkg --add-architecture i386
  if ! timeout "${NK_WINE32_BUDGET:-600}" bash "$scripts/install-packages.sh" wine32:i386 >/dev/null; then
    dpkg --configure -a >/dev/null 2>&1 || true
    cannot "wine32:i386 does not install (in ${NK_WINE32_BUDGET:-600} s)"
  fi
fi
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
cat >"$prefix/wine32-env" <<'END'
export QEMU_RESERVED_VA=0x81000000 WINEDLLOVERRIDES=winedbg.exe=d WINEDEBUG=-all
END
# shellcheck source=/dev/null
. "$prefix/wine32-env"
NK_WINE32=0 bash "$scripts/setup-wine.sh" "$prefix" >/dev/null

# ---- one 32-bit program run in the prefix
start=$SECONDS
if ! WINEPREFIX=$prefix timeout 120 /usr/lib/wine/wine cmd /c exit >/dev/null 2>&1; then
  cannot "a 32-bit program does not run under wine in $prefix"
fi
echo "32-bit wine: ready in $prefix (a 32-bit process took $((SECONDS - start)) s; settings in $prefix/wine32-env)"
