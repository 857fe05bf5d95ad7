#!/usr/bin/env bash
# Runs every golden transcript: each case folder holds `stdin` (the dialogue), optionally
# `files/` (the working directory before the run), `setup` (a bash script run there first,
# with ANCESTRY_BIN naming the program and the same permissions as the run; it exits 77 to
# skip the case, and a process it leaves running must let go of its standard streams and
# end by itself) and `ulimit` (the arguments of a ulimit that the run gets), and
# `expected/` with `stdout`, `stderr`, `status` and `files/` (the working directory after
# the run, every file compared byte for byte). What setup made and the run left as it was
# is no part of `expected/files/`, so that generated inputs stay out of the repository. A
# run still going after two minutes (a pipe that nobody writes) is ended. Only the date and
# time on the start line are masked. A case with a file `modes` has the permission bits of
# every entry after the run compared too (`expected/modes`); its files start as 0644 and its
# folders as 0755, whatever the checkout made of them, and setup gives them other modes.
# Everything runs under umask 022, so that a new file's mode is known. UPDATE=1 rewrites
# `expected/` from the program's output.
set -u
umask 022
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$2" && pwd)
only=${3:-}
pass=0
fail=0
skip=0
mask_date() { sed '1s/^\(Date and time of start : \).\{24\}/\1XXX XXX XX XX:XX:XX XXXX/'; }

# As root, the program runs without the capabilities that override file permissions, so
# that a file's mode means for it what it means for any user.
as_user=()
if [ "$(id -u)" = 0 ] && setpriv --bounding-set=-dac_override,-dac_read_search true 2>/dev/null; then
  as_user=(setpriv --bounding-set=-dac_override,-dac_read_search)
fi

# One line per entry below a directory: its type, its content's checksum (a link's target;
# a pipe is never opened) and its path.
snapshot() {
  (cd "$1" && {
    find . -mindepth 1 -type f -exec md5sum {} + | sed 's/^\([0-9a-f]*\)  /f \1 /'
    find . -mindepth 1 -type l -printf 'l %l %p\n'
    find . -mindepth 1 ! -type f ! -type l -printf '%y - %p\n'
  } | LC_ALL=C sort)
}

# One line per entry below a directory: its permission bits and its path.
modes_of() { (cd "$1" && find . -mindepth 1 -printf '%m %p\n' | LC_ALL=C sort); }

# A folder that a case made read-only is removed all the same, by any user.
remove_work() { chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"; }

for case in "$root"/*/; do
  case=${case%/}
  name=${case##*/}
  [ -f "$case/stdin" ] || continue
  [ -n "$only" ] && [ "$name" != "$only" ] && continue
  work=$(mktemp -d)
  out=$work/out
  mkdir "$work/dir" "$out"
  [ -d "$case/files" ] && cp -a "$case/files/." "$work/dir/"
  if [ -f "$case/modes" ]; then
    find "$work/dir" -mindepth 1 -type d -exec chmod 755 {} +
    find "$work/dir" -mindepth 1 -type f -exec chmod 644 {} +
  fi
  : >"$out/made"
  if [ -f "$case/setup" ]; then
    snapshot "$work/dir" >"$out/given"
    (cd "$work/dir" && ANCESTRY_BIN=$bin "${as_user[@]}" bash "$case/setup")
    if [ $? = 77 ]; then
      echo "skipped $name"
      skip=$((skip + 1))
      remove_work
      continue
    fi
    snapshot "$work/dir" | LC_ALL=C comm -13 "$out/given" - >"$out/made"
  fi
  limits=$(cat "$case/ulimit" 2>/dev/null)
  (cd "$work/dir" && { [ -z "$limits" ] || ulimit $limits; } && timeout 120 "${as_user[@]}" "$bin" <"$case/stdin" >"$out/stdout.raw" 2>"$out/stderr"
   echo $? >"$out/status")
  mask_date <"$out/stdout.raw" >"$out/stdout"
  # What setup made and the run did not touch goes; so does a folder of setup's left empty.
  if [ -s "$out/made" ]; then
    snapshot "$work/dir" | LC_ALL=C comm -12 "$out/made" - | while read -r type _ path; do
      [ "$type" != d ] && rm -f "$work/dir/$path"
    done
    grep '^d ' "$out/made" | sort -r -k3 | while read -r _ _ path; do rmdir "$work/dir/$path" 2>/dev/null; done
  fi
  [ -f "$case/modes" ] && modes_of "$work/dir" >"$out/modes"
  # Sanitizer builds may add their own lines to stderr; the program's lines are what count.
  if [ "${UPDATE:-}" = 1 ]; then
    rm -rf "$case/expected"
    mkdir -p "$case/expected/files"
    cp "$out/stdout" "$out/stderr" "$out/status" "$case/expected/"
    [ -f "$case/modes" ] && cp "$out/modes" "$case/expected/"
    cp -a "$work/dir/." "$case/expected/files/"
    chmod -R u+rwX "$case/expected/files"  # the modes are in expected/modes, if anywhere
    echo "updated $name"
    pass=$((pass + 1))
  else
    ok=1
    compared="stdout stderr status"
    [ -f "$case/modes" ] && compared="$compared modes"
    for f in $compared; do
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
  remove_work
done
echo "golden: $pass passed, $fail failed, $skip skipped"
[ $fail = 0 ] || exit 1
# A run of one case that was skipped tells ctest so.
[ $pass = 0 ] && [ $skip -gt 0 ] && exit 77
exit 0
