#!/usr/bin/env bash
# Runs the analysis on the bundled example (3000 animals over 8 generations, 20 listed
# ancestors, a reference population of 200 females) with a scripted dialogue, then shows
# the report and the head of each result file.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build" && pwd)/ancestry
run=$here/out
rm -rf "$run"
mkdir -p "$run"
cp "$here"/pedigree.txt "$here"/ancestors.txt "$here"/reference.txt "$run"/
cd "$run"
echo "== dialogue: $(tr '\n' ' ' <"$here/dialogue.txt")"
status=0
"$bin" <"$here/dialogue.txt" | sed 's/ *$//' || status=$?
echo "== exit status $status"
for f in results_nodes results results_ngen; do
  echo "== head of $f ($(wc -l <"$f") lines; first 100 columns)"
  head -5 "$f" | cut -c1-100
done
