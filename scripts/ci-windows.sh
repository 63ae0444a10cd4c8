#!/usr/bin/env bash
# CI's Windows part: both architectures built and the package folder assembled
# (scripts/build-windows.sh); wine and its prefix build-wine/ (scripts/setup-wine.sh); then the
# Windows build trees' tests: the checks of the built files (exports, imports from system DLLs
# only, subsystem, manifest, version resource) and the platform conformance tests that use Win32
# calls only, run under wine (a 32-bit one only where the prefix runs 32-bit programs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
bash "$root/scripts/build-windows.sh"
echo "Windows builds and package: $((SECONDS - start)) s"
step=$SECONDS
bash "$root/scripts/setup-wine.sh" "$root/build-wine"
echo "wine and its prefix: $((SECONDS - step)) s"
step=$SECONDS
for dir in build-win64 build-win32; do
  NK_WINEPREFIX="$root/build-wine" ctest --test-dir "$root/$dir" --output-on-failure
done
echo "Windows build trees' tests: $((SECONDS - step)) s"
echo "Windows part of CI: $((SECONDS - start)) s"
