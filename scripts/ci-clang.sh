#!/usr/bin/env bash
# CI: the clang build with fuzzer coverage and clang's sanitizers (-DNK_FUZZ=ON, AddressSanitizer
# and UndefinedBehaviorSanitizer with float-cast-overflow): the fuzz targets and what they run,
# then each fuzz target for a bounded time (NK_FUZZ_SECONDS, default 15).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(clang libclang-rt-dev)
bash "$root/scripts/install-packages.sh" "${packages[@]}"

build="$root/build-fuzz"
bash "$root/scripts/build.sh" "$build" -DNK_FUZZ=ON -DNK_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -- \
  jobfile_fuzz printerfont_fuzz inicommands_fuzz rcscript_fuzz machinefile_fuzz configfile_fuzz \
  printerstream_fuzz NKUNI70 nrpk70-print nrpk70-machine
bash "$root/scripts/fuzz.sh" "$build" "${NK_FUZZ_SECONDS:-15}"
