#!/usr/bin/env bash
# Runs the fuzz targets of a clang fuzz build on their seed corpora:
#   scripts/fuzz.sh DIR SECONDS [TARGET...]        (DIR built with -DNK_FUZZ=ON, see docs/fuzzing.md)
# Each target (all of them when none is named) runs SECONDS seconds. The corpus of a target is
# DIR/fuzz/corpus/TARGET, seeded from the examples in the tree and from fuzz/seeds/TARGET, and
# keeps what libFuzzer adds, so a later run goes on from there. An input that crashes a target,
# leaks, trips a sanitizer or runs out of time or memory is kept in DIR/fuzz/crashes/ and makes
# the script fail; replay it with DIR/fuzz/TARGET FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(jobfile printerfont inicommands rcscript machinefile configfile printerstream)
fi

corpus="$dir/fuzz/corpus"
crashes="$dir/fuzz/crashes"
mkdir -p "$crashes"

seed() {  # seed TARGET FILE...: copies files into the target's corpus
  local target=$1; shift
  mkdir -p "$corpus/$target"
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$corpus/$target/seed-$(basename "$f")"; done
  return 0
}
seed jobfile "$root"/examples/*.json
seed configfile "$root/setup/package/NRPK70_Config.VTX"
mkdir -p "$corpus/rcscript"
for rc in "$root"/resources/*/*.rc; do  # as the build embeds them: resource.h, then the script
  cat "$(dirname "$rc")/resource.h" "$rc" > "$corpus/rcscript/seed-$(basename "$rc")"
done
mkdir -p "$corpus/machinefile" "$dir/fuzz/machine-seed"
for windows in 10.0 6.1 5.1; do
  rm -rf "$dir/fuzz/machine-seed/$windows"
  "$dir/tools/nrpk70-machine" new "$dir/fuzz/machine-seed/$windows" --windows "$windows" >/dev/null
  [ -f "$dir/fuzz/machine-seed/$windows/machine.json" ] &&
    cp "$dir/fuzz/machine-seed/$windows/machine.json" "$corpus/machinefile/seed-windows-$windows.json"
done
mkdir -p "$corpus/printerstream"
for job in "$root"/examples/*.json; do  # the examples as the plug-in prints them
  "$dir/host/nrpk70-print" "$job" -o "$corpus/printerstream/seed-$(basename "$job" .json).prn" >/dev/null 2>&1 || true
done
for target in "${targets[@]}"; do
  seed "$target" "$root"/fuzz/seeds/"$target"/* "$root"/tests/data/fuzz/"$target"/*
done

status=0
for target in "${targets[@]}"; do
  echo "== fuzzing $target for ${seconds}s"
  if ! (cd "$crashes" &&
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
          -max_len=8192 -print_final_stats=1 -artifact_prefix="$crashes/$target-" \
          "$corpus/$target" 2>"$dir/fuzz/$target.log"); then
    echo "fuzz target $target failed: see $dir/fuzz/$target.log and $crashes/"
    tail -n 40 "$dir/fuzz/$target.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$dir/fuzz/$target.log" || true
done
exit $status
