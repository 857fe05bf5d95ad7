#!/usr/bin/env bash
# The run's own streams failing: standard output on a full device or closed, standard input
# closed. Each run ends at once with its failure and leaves the working directory as it was.
# Standard error closed: no file of the run takes its place, so that no message lands in one.
# The files the streams are redirected to: never read as inputs nor replaced by results.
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

# The files behind the standard streams are no inputs and no results of the run: an input
# that the report or the messages are appended to would be read back as records, and a
# result file that is one of them would replace the dialogue, the report or the messages.
# Each is refused before it is read or made; what the shell appended stays appended.
streams() {
  local name=$1 want=$2 file=$3 redirections=$4
  local copy
  copy=$(cat "$file")
  eval "\"\$bin\" $redirections"
  local status=$? first
  first=$(grep -m1 '^ancestry: ' err "$file" 2>/dev/null | sed 's/^[^:]*://' | head -1)
  if [ "$status" != 47 ] || [ "$first" != "$want" ] || [ "$(ls | grep -vx err)" != "$before" ] ||
     [ "$(head -c ${#copy} "$file")" != "$copy" ]; then
    echo "FAIL $name: status $status, first message '$first'"
    fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
  printf '%s\n' "$copy" >"$file"
  rm -f err
}
streams "the report appended to the ancestors file" \
  "ancestry: fatal failure 47: an input file that is the file of the report (standard output): the report is being written into it, on anc.txt" \
  anc.txt '<answers >>anc.txt 2>err'
streams "the messages appended to the pedigree file" \
  "ancestry: fatal failure 47: an input file that is the file of the messages (standard error): the messages are being written into it, on ped.txt" \
  ped.txt '<answers >/dev/null 2>>ped.txt'
printf 'ped.txt\nanc.txt\nref.txt\nanswers\n' >answers
streams "the dialogue's own file as the result file" \
  "ancestry: fatal failure 47: a result file that is the file of the dialogue (standard input), on answers" \
  answers '<answers >/dev/null 2>err'
printf 'ped.txt\nanc.txt\nref.txt\nout\n' >answers

# Standard error closed while the _nodes file is a named pipe that nobody reads: the run
# blocks writing it, and the descriptor of standard error must not be that pipe, or else the
# message of the signal that ends the run would go down it to whoever reads it.
mkdir closed
(
  cd closed || exit 1
  # One line of descent, each animal both parents of the next: every one of them has a
  # contributing progeny, and 9,999 records of 19 bytes overfill the pipe.
  awk 'BEGIN { print 1, 0, 0; for (k = 2; k <= 10000; k++) print k, k - 1, k - 1 }' >ped.txt
  printf '1\n' >anc.txt
  printf '10000\n' >ref.txt
  mkfifo out_nodes
  exec 4<>out_nodes  # a reader, so that the run may open it, but one that reads nothing yet
  env --default-signal=TERM "$bin" <../answers >report 2>&- 4>&- &
  pid=$!
  writing() {
    local fd
    for fd in /proc/$pid/fd/*; do [ "$(readlink "$fd")" = "$PWD/out_nodes" ] && return 0; done
    return 1
  }
  for _ in $(seq 200); do writing && break; sleep 0.05; done
  bad=
  writing || bad="the run is not writing the pipe;"
  err=$(readlink "/proc/$pid/fd/2")
  case $err in "$PWD"/*|pipe:*|'') bad="$bad standard error is '$err'" ;; esac
  kill -TERM "$pid"
  # A message written into the full pipe would never end: the run is ended then.
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; bad="$bad the run did not end on SIGTERM;"; }
  wait "$pid"
  status=$?
  exec 5<out_nodes 4>&-
  if grep -q ancestry <&5; then bad="$bad the message went down the pipe;"; fi
  [ "$status" = 143 ] || bad="$bad status $status"
  [ -z "$bad" ] || { echo "FAIL standard error closed, a _nodes pipe: $bad"; exit 1; }
)
if [ $? = 0 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi

# A result file that is a link to standard output, itself a pipe: the results go down the
# pipe, as to any device, and no file is made in their place.
mkdir piped
(
  cd piped || exit 1
  cp ../ped.txt ../anc.txt ../ref.txt ../answers .
  ln -s /dev/stdout out
  got=$("$bin" <answers 2>err | tail -1)
  status=${PIPESTATUS[0]}
  [ "$status" = 0 ] && [ "$got" = "         3 0.50000 0.5000" ] && [ -L out ] && [ ! -s err ] ||
    { echo "FAIL a result file linked to standard output, a pipe: status $status, last line '$got'"; cat err; exit 1; }
)
if [ $? = 0 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi

echo "standard streams: $pass passed, $fail failed"
[ $fail = 0 ]
