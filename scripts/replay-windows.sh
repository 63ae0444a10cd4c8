#!/usr/bin/env bash
# The Windows replay: every example job and every job of tests/replay/jobs is printed here with
# --trace, the trace is played through the Windows build of the plug-in under wine by
# nrpk70-replay.exe, and the two outputs must be equal byte for byte. Damaged and truncated
# traces must be refused with a message and exit code 2, never a crash.
#
#   bash scripts/replay-windows.sh [--x86] [LINUX_BUILD_DIR [WINDOWS_BUILD_DIR]]
#
# LINUX_BUILD_DIR (default build) holds nrpk70-print; WINDOWS_BUILD_DIR (default build-win64,
# made by scripts/build-windows.sh) holds NKUNI70.dll and nrpk70-replay.exe. Wine runs in the
# prefix build-wine/ (scripts/setup-wine.sh, shared with scripts/ci-windows.sh); the traces and
# both outputs of every job go to build-replay/. See docs/trace-format.md.
# --x86: the x86 builds (default build-win32) under 32-bit wine through qemu, in the prefix
# build-wine32/ (scripts/setup-wine32.sh, which must have succeeded), output in build-replay-x86/.
# A 32-bit process takes seconds there, so the damaged traces, which exercise the same reader
# source in both builds, are left to the x64 run.
set -euo pipefail
start=$SECONDS
root=$(cd "$(dirname "$0")/.." && pwd)
arch=x64
if [ "${1:-}" = --x86 ]; then arch=x86; shift; fi
linux_build=${1:-$root/build}
if [ $arch = x86 ]; then
  windows_build=${2:-$root/build-win32}
  work="$root/build-replay-x86"
else
  windows_build=${2:-$root/build-win64}
  work="$root/build-replay"
fi
mkdir -p "$work"
print="$linux_build/host/nrpk70-print"
dll="$windows_build/plugin/NKUNI70.dll"
player="$windows_build/replay/nrpk70-replay.exe"
for file in "$print" "$dll" "$player"; do
  [ -f "$file" ] || { echo "missing $file (scripts/build.sh and scripts/build-windows.sh build it)"; exit 1; }
done

# ---- packages: the locales of the code pages, python for the damaged traces; wine and its prefix
bash "$root/scripts/install-packages.sh" locales python3
if [ $arch = x86 ]; then
  export WINEPREFIX="$root/build-wine32" WINELOADER=/usr/lib/wine/wine
  [ -f "$WINEPREFIX/wine32-env" ] || { echo "no 32-bit wine prefix (scripts/setup-wine32.sh makes it)"; exit 1; }
  # shellcheck source=/dev/null
  . "$WINEPREFIX/wine32-env"
else
  bash "$root/scripts/setup-wine.sh" "$root/build-wine"
  export WINEPREFIX="$root/build-wine" WINELOADER=/usr/lib/wine/wine64 WINEDEBUG=-all
fi

# ---- the locale of each code page a job asks for
locale_of() {  # the locale whose ANSI code page the job names
  local cp
  cp=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("ansiCodePage", 1252))' "$1")
  case $cp in
    932) echo ja_JP ;; 936) echo zh_CN ;; 949) echo ko_KR ;; 950) echo zh_TW ;; *) echo en_US ;;
  esac
}
replay() {  # replay TRACE OUT LOCALE
  local loc=$3
  grep -qix "${loc}.utf8" <<<"$(locale -a)" || localedef -i "$loc" -f UTF-8 "${loc}.UTF-8"
  LC_ALL="${loc}.UTF-8" "$WINELOADER" "$player" "$1" -o "$2" --plugin "$dll" --reset
}

# ---- every job: printed here with a trace, replayed under wine, compared
echo "== replays under wine ($arch)"
status=0
for job in "$root"/examples/*.json "$root"/tests/replay/jobs/*.json; do
  name=$(basename "$job" .json)
  "$print" "$job" -o "$work/$name.linux.prn" --trace "$work/$name.trace" >/dev/null
  if replay "$work/$name.trace" "$work/$name.wine.prn" "$(locale_of "$job")" >"$work/$name.log" 2>&1 &&
     cmp "$work/$name.linux.prn" "$work/$name.wine.prn"; then
    echo "identical: $name ($(stat -c %s "$work/$name.linux.prn") bytes)"
  else
    echo "DIFFERENT: $name"
    cat "$work/$name.log"
    status=1
  fi
done

if [ $arch = x86 ]; then
  echo "Windows replay (x86): $((SECONDS - start)) s"
  exit $status
fi

# ---- damaged and truncated traces: exit code 2 with a message
echo "== damaged traces"
python3 - "$work/receipt.trace" "$work/damaged" <<'EOF'
import os, struct, sys, zlib
trace = open(sys.argv[1], "rb").read()
out = sys.argv[2]
os.makedirs(out, exist_ok=True)
records = []  # (tag, offset of the payload, length)
pos = 8
while pos < len(trace):
    tag, cb = struct.unpack_from("<4sI", trace, pos)
    records.append((tag, pos + 8, cb))
    pos += 8 + cb
def first(tag, skip=0):
    return [r for r in records if r[0] == tag][skip]
def reseal(body):  # a fresh end record, so that only the damage inside a record is left
    return body + struct.pack("<4sII", b"END ", 4, zlib.crc32(body) & 0xFFFFFFFF)
def patched(offset, data):
    body = bytearray(trace[:-12])
    body[offset:offset + len(data)] = data
    return reseal(bytes(body))
band = first(b"BAND")
text = [r for r in records if r[0] == b"HOOK" and struct.unpack_from("<I", trace, r[1])[0] == 23][0]
cases = {
    "empty": b"",
    "half": trace[:len(trace) // 2],
    "no-end": trace[:-12],
    "flipped-pixel": trace[:band[1] + 200] + bytes([trace[band[1] + 200] ^ 1]) + trace[band[1] + 201:],
    # a band header asking for far more rows than its pixels hold (biHeight at header byte 8)
    "band-rows": patched(band[1] + 1 + 8, struct.pack("<i", 100000)),
    # a string whose glyph count is larger than its text (cGlyphs after the surface fields)
    "glyph-count": patched(text[1] + 16 + 1, struct.pack("<I", 5000)),
    # an answer where a call must be, and drawing on a device that was never enabled
    "answer-first": reseal(trace[:8] + trace[first(b"RSLT")[1] - 8:-12]),
    "drawing-first": reseal(trace[:8] + trace[first(b"HOOK")[1] - 8:-12]),
}
for name, data in cases.items():
    open(os.path.join(out, name + ".trace"), "wb").write(data)
EOF
for trace in "$work"/damaged/*.trace; do
  name=$(basename "$trace" .trace)
  set +e
  replay "$trace" "$work/damaged/$name.prn" en_US >"$work/damaged/$name.log" 2>&1
  rc=$?
  set -e
  if [ $rc -eq 2 ] && grep -q "^nrpk70-replay: .*$name.trace: " "$work/damaged/$name.log"; then
    echo "refused: $name: $(sed -n 's/^nrpk70-replay: [^:]*: //p' "$work/damaged/$name.log" | head -1)"
  else
    echo "NOT REFUSED CLEANLY: $name (exit code $rc)"
    cat "$work/damaged/$name.log"
    status=1
  fi
done
echo "Windows replay: $((SECONDS - start)) s"
exit $status
