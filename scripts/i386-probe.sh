#!/usr/bin/env bash
# Tells whether this machine runs 32-bit (i386) Linux programs: a 93-byte i386 program that only
# exits is started, before minutes go into installing anything 32-bit.
#   bash scripts/i386-probe.sh            exit 0 when an i386 program runs, natively or emulated
#   bash scripts/i386-probe.sh native     exit 0 only when the kernel itself runs it (no binfmt_misc
#                                         entry hands i386 programs to an emulator)
set -euo pipefail
if [ "${1:-}" = native ]; then
  for entry in /proc/sys/fs/binfmt_misc/*; do
    [ -f "$entry" ] || continue
    if grep -qx enabled "$entry" 2>/dev/null && grep -q '^interpreter .*qemu-i386' "$entry" 2>/dev/null; then
      exit 1
    fi
  done
fi
probe=$(mktemp)
trap 'rm -f "$probe"' EXIT
printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\x31\xdb\xb8\x01\x00\x00\x00\xcd\x80' >"$probe"
chmod +x "$probe"
"$probe" 2>/dev/null
