#!/usr/bin/env bash
# The run's own streams failing: standard output on a full device or closed, standard input
# closed. Each run ends at once with its failure and leaves the working directory as it was.
# (The golden transcripts cannot redirect the run's standard streams.)
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf '1 0 0\n2 0 0\n3 1 2\n' >ped.txt
printf '1\n' >anc.txt
printf '3\n' >ref.txt
printf 'ped.txt\nanc.txt\nref.txt\nout\n' >answers
before=$(ls)
fail=0
pass=0

# check NAME STATUS FIRST-LINE REDIRECTIONS: the run with these redirections of its standard
# streams ends with STATUS and this first line on standard error, and creates no file.
check() {
  local name=$1 want=$2 line=$3 redirections=$4
  eval "\"\$bin\" $redirections 2>err"
  local status=$? first
  first=$(grep -m1 '^ancestry: ' err)
  if [ "$status" != "$want" ] || [ "$first" != "$line" ] || [ "$(ls | grep -vx err)" != "$before" ]; then
    echo "FAIL $name: status $status, stderr:"
    cat err
    fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
  rm -f err
}

check "standard output on a full device" 45 \
  "ancestry: fatal failure 45: cannot write (No space left on device), on standard output" '<answers >/dev/full'
check "standard output closed" 45 \
  "ancestry: fatal failure 45: cannot write (Bad file descriptor), on standard output" '<answers >&-'
check "standard input closed" 44 \
  "ancestry: fatal failure 44: cannot read (Bad file descriptor), on standard input" '<&- >/dev/null'
echo "standard streams: $pass passed, $fail failed"
[ $fail = 0 ]
