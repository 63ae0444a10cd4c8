#!/usr/bin/env bash
# CI: the clang build with fuzzer coverage and clang's sanitizers (-DNK_FUZZ=ON, AddressSanitizer
# and UndefinedBehaviorSanitizer with float-cast-overflow, which gcc's does not check): the fuzz
# targets and what they run, and the test programs of the code that reads outside input (job
# files and the print command, printer-font strings and the command file, the printer stream,
# machine and configuration files, the setup programs' command lines), all compiled once in one
# tree; then those tests, then each fuzz target for a bounded time (NK_FUZZ_SECONDS, default 15).
# Prints the seconds each stage took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(clang libclang-rt-dev)
bash "$root/scripts/install-packages.sh" "${packages[@]}"

tests=(host_tests text_tests text_job_tests plugin_base_tests printer_decoder_test platform_machine_tests
       setup_common_tests setup_installer_tests)
build="$root/build-fuzz"
start=$SECONDS
bash "$root/scripts/build.sh" "$build" -DNK_FUZZ=ON -DNK_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -- \
  jobfile_fuzz printerfont_fuzz inicommands_fuzz rcscript_fuzz machinefile_fuzz configfile_fuzz \
  printerstream_fuzz NKUNI70 nrpk70-print nrpk70-machine "${tests[@]}"
echo "clang build: $((SECONDS - start)) s"

start=$SECONDS
pattern="^($(IFS='|'; echo "${tests[*]}"))(\\.|\$)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build" -R "$pattern" --output-on-failure -j"$(nproc)"
echo "clang tests: $((SECONDS - start)) s"

start=$SECONDS
bash "$root/scripts/fuzz.sh" "$build" "${NK_FUZZ_SECONDS:-15}"
echo "fuzz runs: $((SECONDS - start)) s"
