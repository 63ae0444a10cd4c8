#!/usr/bin/env bash
# Sets up what printing needs, builds the print command and the plug-in optimised (build/), and
# prints the bundled receipt example through the plug-in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-print.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DNK_TESTS=OFF -DNK_BENCH=OFF \
  -- nrpk70-print NKUNI70 nrpk70-view >/dev/null
out="$root/out"
rm -rf "$out/machine"
mkdir -p "$out"
"$root/build/host/nrpk70-print" "$root/examples/receipt.json" -o "$out/receipt.prn" --root "$out/machine" \
  --png "$out/receipt.png"
echo "Printer output:  $out/receipt.prn"
echo "Receipt picture: $out/receipt.png"
echo "Journal:         $(ls "$out"/machine/c/Windows/NRP-K70/*.jnl 2>/dev/null | head -n 1)"
echo "Diagnostic log:  $(ls "$out"/machine/c/Windows/Temp/NRP-K70/*_OEMUNI.LOG 2>/dev/null | head -n 1)"
