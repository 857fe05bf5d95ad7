#!/usr/bin/env bash
# Times ancestry on a generated pedigree, in file mode and in criteria mode.
#
#   bench/run_bench.sh [BUILD_DIR] [N] [A]      defaults: build 5000000 50
#
# The inputs (N animals, A ancestors) are made by BUILD_DIR/gen_pedigree once
# and kept under /tmp/ancestry-bench, keyed on N, A and the generator build.
set -uo pipefail

build=${1:-build} n=${2:-5000000} a=${3:-50}
gen=$build/gen_pedigree
prog=$build/ancestry
hint="build first: cmake -S . -B $build && cmake --build $build"
[[ -x $gen ]] || { echo "run_bench: $gen not found; $hint" >&2; exit 1; }

data=/tmp/ancestry-bench/n$n-a$a-$(cksum < "$gen" | cut -d' ' -f1)
if [[ ! -s $data/pedigree.txt ]]; then
  mkdir -p /tmp/ancestry-bench && tmp=$(mktemp -d /tmp/ancestry-bench/tmp.XXXXXX) || exit 1
  echo "generating inputs into $data ..."
  if ! "$gen" "$tmp" --animals "$n" --ancestors "$a" 2> "$tmp/summary.txt"; then
    cat "$tmp/summary.txt" >&2
    rm -rf "$tmp"
    exit 1
  fi
  rm -rf "$data" && mv "$tmp" "$data" || exit 1
fi
cat "$data/summary.txt"
bytes=$(stat -c %s "$data/pedigree.txt")
echo "pedigree.txt: $bytes bytes ($((bytes / 1000000)) MB)"

[[ -x $prog ]] || { echo "run_bench: $prog not built yet, nothing to time; $hint" >&2; exit 1; }
prog=$(cd "$build" && pwd)/ancestry
cd "$data" || exit 1

# run LABEL ANSWER...: runs ancestry with one answer per line on stdin and
# reports wall time, peak memory and the pedigree's MB/s.
run() {
  local label=$1 rc secs kb=n/a
  shift
  printf '%s\n' "$@" > answers.txt
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v -o time.log "$prog" < answers.txt > run.log 2>&1
    rc=$?
    secs=$(awk -F': ' '/Elapsed/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' time.log)
    kb=$(awk -F': ' '/Maximum resident/ { print $2 }' time.log)
  else
    local TIMEFORMAT=%R
    secs=$( { time "$prog" < answers.txt > run.log 2>&1; } 2>&1 )
    rc=$?
  fi
  awk -v l="$label" -v s="$secs" -v kb="$kb" -v b="$bytes" -v rc="$rc" 'BEGIN {
    mem = kb == "n/a" ? "n/a" : sprintf("%.0f MB", kb / 1024)
    printf "%-14s %8.2f s wall  %10s peak  %8.1f MB/s  exit %d\n", l, s, mem, (s > 0 ? b / 1e6 / s : 0), rc }'
  if [[ $rc -ne 0 ]]; then
    echo "  last lines of $data/run.log:"
    tail -n 5 run.log | sed 's/^/    /'
  fi
}

run "file mode" pedigree.txt ancestors.txt reference.txt out
run "criteria mode" pedigree.txt ancestors.txt no "2 2015 2020" no
