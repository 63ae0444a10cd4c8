#!/usr/bin/env bash
# CI's Windows part: both architectures built and the package folder assembled
# (scripts/build-windows.sh), then the Windows build trees' tests: the checks of the built files
# (exports, imports from system DLLs only, subsystem, manifest, version resource).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
bash "$root/scripts/build-windows.sh"
echo "Windows builds and package: $((SECONDS - start)) s"
for dir in build-win64 build-win32; do
  ctest --test-dir "$root/$dir" --output-on-failure
done
echo "Windows part of CI: $((SECONDS - start)) s"
