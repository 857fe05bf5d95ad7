#!/usr/bin/env bash
# Runs each fuzz target of BUILD (fuzz/fuzz_*) for FUZZ_SECONDS seconds (default 60), from a
# corpus kept in BUILD/fuzz-corpus and the seeds made from the golden transcripts (kept in
# BUILD/fuzz-seeds until the transcripts or the seed script change). Fails when a target
# finds a crash, a leak, a sanitizer report or a broken property; the input that did it is
# left in BUILD/fuzz-artifacts. Usage: run_fuzz.sh BUILD [TARGET...]
set -uo pipefail
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(read_free write_fixed run)

# The seeds follow from the golden transcripts and the seed script alone: they are made again
# only when a checksum of those differs from the one kept when the seeds were last made.
seeds_key() {
  cd "$root" && {
    find tests/golden fuzz/make_seeds.sh ! -type d -printf '%y %p %l\n' | LC_ALL=C sort
    find tests/golden fuzz/make_seeds.sh -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum
  } | md5sum | cut -d' ' -f1
}
key=$(seeds_key) || exit 1
stamp=$build/fuzz-seeds.stamp
if [ -d "$build/fuzz-seeds" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$key" ]; then
  echo "seeds: those of $build/fuzz-seeds, made from the same transcripts"
else
  rm -f "$stamp"
  bash "$root/fuzz/make_seeds.sh" "$root" "$build/fuzz-seeds" || exit 1
  echo "$key" >"$stamp"
fi
mkdir -p "$build/fuzz-artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
declare -A max_len=([read_free]=4096 [write_fixed]=4096 [run]=2048)

failed=0
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  log=$build/fuzz-$t.log
  mkdir -p "$corpus"
  # Standard output and error of the runs go to /dev/null (-close_fd_mask=3): libFuzzer
  # keeps its own report and the sanitizers' on a copy of standard error.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=30 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" \
    "$corpus" "$build/fuzz-seeds/fuzz_$t" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc = 0 ] && ! grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error:|fuzz fault:' "$log"; then
    echo "fuzz_$t: ${runs:-?} runs in ${seconds}s, nothing found"
  else
    failed=1
    echo "fuzz_$t: FOUND A FAULT (status $rc) after ${runs:-?} runs; the input is in $build/fuzz-artifacts:"
    grep -E -A40 'ERROR:|runtime error:|fuzz fault:' "$log" | head -60
  fi
done
exit $failed
