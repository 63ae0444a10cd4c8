#!/usr/bin/env bash
# Compiles every source file of the system code (plugin/, setup/) with the Windows cross
# compiler against the Windows headers that ship with it: compile only, to keep the code portable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=x86_64-w64-mingw32-g++-posix
status=0
count=0
while IFS= read -r -d '' src; do
  count=$((count + 1))
  if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -DUNICODE -D_UNICODE \
       -I"$root/platform/include" -I"$root/plugin/base" -I"$root/plugin/text" -I"$root/plugin/raster" -I"$root/plugin/job" -I"$root/setup" "$src"; then
    echo "Windows compile failed: ${src#$root/}"
    status=1
  fi
done < <(find "$root/plugin" "$root/setup" -name '*.cpp' -print0 2>/dev/null)
echo "Windows compile check: $count files"
exit $status
