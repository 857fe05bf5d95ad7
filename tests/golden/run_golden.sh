#!/usr/bin/env bash
# Runs every golden transcript: each case folder holds `stdin` (the dialogue), optionally
# `files/` (the working directory before the run) and `setup` (a bash script run there
# first), and `expected/` with `stdout`, `stderr`, `status` and `files/` (the working
# directory after the run, every file compared byte for byte). Only the date and time on
# the start line are masked. UPDATE=1 rewrites `expected/` from the program's output.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$2" && pwd)
only=${3:-}
pass=0
fail=0
mask_date() { sed '1s/^\(Date and time of start : \).\{24\}/\1XXX XXX XX XX:XX:XX XXXX/'; }

for case in "$root"/*/; do
  case=${case%/}
  name=${case##*/}
  [ -f "$case/stdin" ] || continue
  [ -n "$only" ] && [ "$name" != "$only" ] && continue
  work=$(mktemp -d)
  out=$work/out
  mkdir "$work/dir" "$out"
  [ -d "$case/files" ] && cp -a "$case/files/." "$work/dir/"
  if [ -f "$case/setup" ]; then (cd "$work/dir" && bash "$case/setup"); fi
  (cd "$work/dir" && "$bin" <"$case/stdin" >"$out/stdout.raw" 2>"$out/stderr"; echo $? >"$out/status")
  mask_date <"$out/stdout.raw" >"$out/stdout"
  # Sanitizer builds may add their own lines to stderr; the program's lines are what count.
  if [ "${UPDATE:-}" = 1 ]; then
    rm -rf "$case/expected"
    mkdir -p "$case/expected/files"
    cp "$out/stdout" "$out/stderr" "$out/status" "$case/expected/"
    cp -a "$work/dir/." "$case/expected/files/"
    echo "updated $name"
    pass=$((pass + 1))
  else
    ok=1
    for f in stdout stderr status; do
      if ! cmp -s "$out/$f" "$case/expected/$f"; then
        ok=0
        echo "--- $name: $f differs"
        diff <(cat -A "$case/expected/$f") <(cat -A "$out/$f") | head -20
      fi
    done
    if ! diff -r "$case/expected/files" "$work/dir" >"$out/tree" 2>&1; then
      ok=0
      echo "--- $name: files differ"
      head -20 "$out/tree"
    fi
    if [ $ok = 1 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); echo "FAIL $name"; fi
  fi
  rm -rf "$work"
done
echo "golden: $pass passed, $fail failed"
[ $fail = 0 ]
