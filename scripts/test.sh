#!/usr/bin/env bash
# Sets up everything, builds, and runs every test, under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/): a memory fault, a leak or undefined behaviour fails
# the test that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build-asan" -DNK_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$(nproc)"
