#!/usr/bin/env bash
# The three result files as one set: a run ended by a signal (SIGINT, SIGTERM, SIGHUP or
# another) at any moment, by a file size limit or by a full device, leaves in place either
# the whole earlier set or the whole new one, and no temporary file; a result file that is the file the report goes
# to is refused before any is made. The pedigree is generated large enough that writing the
# results takes a while, so that signals can be aimed at the moments the files are written.
# Usage: result_set_test.sh ANCESTRY GEN_PEDIGREE
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
gen=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
fail=0
pass=0
problem() {
  echo "FAIL $*"
  fail=$((fail + 1))
}
# Each check counts as passed when it found no problem.
failed_before=0
begin_check() { failed_before=$fail; }
end_check() { [ "$fail" = "$failed_before" ] && pass=$((pass + 1)); }

"$gen" . --animals 150000 --ancestors 500 --reference 15000 >/dev/null 2>gen.err || { cat gen.err; exit 1; }
head -3 ancestors.txt >few.txt
printf 'pedigree.txt\nancestors.txt\nreference.txt\nout\n' >answers
printf 'pedigree.txt\nfew.txt\nreference.txt\nout\n' >answers.earlier
sums() { md5sum "${1:-.}/out" "${1:-.}/out_nodes" "${1:-.}/out_ngen" 2>&1 | sed 's# .*/# #'; }
temporaries() { find "${1:-.}" -name '*.ancestry-*'; }

# The new set, then the earlier one (three ancestors), whose copy is put back before each run.
"$bin" <answers >report 2>err || { cat err; exit 1; }
new=$(sums)
"$bin" <answers.earlier >report 2>err || { cat err; exit 1; }
earlier=$(sums)
[ "$new" != "$earlier" ] || { echo "the earlier set is the new one"; exit 1; }
mkdir kept
cp -p out out_nodes out_ngen kept/
restore() { cp -p kept/out kept/out_nodes kept/out_ngen "${1:-.}/"; }

# set_in_place LABEL DIR: the result files in DIR are one whole set, which `state` names,
# and no temporary file is left beside them.
set_in_place() {
  local got
  got=$(sums "$2")
  if [ "$got" = "$earlier" ]; then
    state=earlier
  elif [ "$got" = "$new" ]; then
    state=new
  else
    state=mixed
    problem "$1: neither the earlier set nor the new one:"
    echo "$got"
  fi
  if [ -n "$(temporaries "$2")" ]; then
    problem "$1: temporary files left:" $(temporaries "$2")
    temporaries "$2" | xargs rm -f
  fi
}

# A signal at a moment of the run: when it starts, or as soon as the temporary file of one
# result file is there (and DELAY seconds later, when given). The run is started with every
# signal's default action, as from a terminal, whatever this script was given, and takes no
# core when a signal would dump one.
ulimit -c 0
interrupted_set=0
ended_first=0
# A pause of 2 ms without a new process: a read that times out on a pipe nobody writes.
mkfifo tick
exec 9<>tick
pause() { read -r -t 0.002 -u 9; }
said_in_place=0
signal_at() {
  local sig=$1 moment=$2 delay=${3:-} label="SIG$1 at $2${3:+ + $3 s}" pid status want
  begin_check
  restore
  env --default-signal "$bin" <answers >report 2>err 9<&- &
  pid=$!
  # Not before the program runs: the shell's own child would take the signal.
  local comm= name=${bin##*/}
  name=${name:0:15}  # as the system keeps a command's name
  until [ "$comm" = "$name" ] || ! kill -0 "$pid" 2>/dev/null; do read -r comm <"/proc/$pid/comm"; done 2>/dev/null
  if [ "$moment" != start ]; then
    until compgen -G "$moment.ancestry-*" >/dev/null || ! kill -0 "$pid" 2>/dev/null; do pause; done
  fi
  [ -n "$delay" ] && sleep "$delay"
  kill -s "$sig" "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null  # bash's own line on how its child ended
  status=$?
  want=$((128 + $(kill -l "$sig")))
  if [ "$moment" != start ] && [ "$status" = 0 ]; then
    # Aimed after the end of the run (a process that has ended still takes a signal until
    # it is waited for): it ended as a run does.
    [ "$status" = 0 ] && [ ! -s err ] || { problem "$label: ended before the signal with status $status:"; cat err; }
    set_in_place "$label" .
    [ "$state" = new ] || problem "$label: ended before the signal without the new set"
    ended_first=$((ended_first + 1))
    end_check
    return
  fi
  [ "$status" = "$want" ] || problem "$label: status $status, not $want"
  set_in_place "$label" .
  case $state in
    earlier)
      # Ended before the set began: nothing said; once it had begun: the signal and the
      # earlier results kept.
      if [ -s err ]; then
        printf 'ancestry: ended by signal %s\n  no result file was changed: earlier ones are kept as they were\n' \
          "$(kill -l "$sig")" | cmp -s - err || { problem "$label: standard error:"; cat err; }
        interrupted_set=$((interrupted_set + 1))
      elif [ "$moment" != start ]; then
        problem "$label: nothing said on standard error once the result set had begun"
      fi ;;
    new)
      # The signal waited for the renames to be done, and says so.
      printf 'ancestry: ended by signal %s\n  the new result files are in place\n' "$(kill -l "$sig")" | cmp -s - err ||
        { problem "$label: the new set is in place, and standard error says:"; cat err; }
      said_in_place=$((said_in_place + 1)) ;;
  esac
  end_check
}
for sig in INT TERM HUP; do signal_at "$sig" start; done
signal_at INT out_nodes
signal_at TERM out
signal_at HUP out_ngen
signal_at TERM out_nodes
signal_at HUP out
signal_at INT out_ngen
# Any other signal that would end the run does it the same way: a batch system's, an alarm,
# the faults (sent here, as a debugger or a watchdog would), the real-time signals.
signal_at USR1 out
signal_at ALRM out_nodes
signal_at ABRT out_ngen
signal_at BUS out_nodes
signal_at FPE out
signal_at ILL out_ngen
signal_at SEGV out
signal_at SYS out_nodes
signal_at TRAP out_ngen
signal_at IO out
signal_at PWR out_nodes
signal_at STKFLT out_ngen
signal_at RTMIN out
signal_at RTMIN+7 out_nodes
signal_at RTMAX out_ngen
# The temporary files were seen, so most signals landed while the set was being written.
echo "$interrupted_set of 21 signals ended a run while it wrote its results"
[ "$interrupted_set" -ge 8 ] || problem "too few signals landed while the results were written"

# Signals aimed at the end of the run, around the renames: each ends the run with a message
# that says which set is in place.
said_in_place=0
ended_first=0
for delay in 0 0.005 0.01 0.015 0.02 0.025 0.03 0.04; do signal_at TERM out_ngen "$delay"; done
echo "of 8 signals aimed at the renames, $said_in_place came once the new set was in place, $ended_first after the run"

# A signal ignored when the run starts (nohup's SIGHUP) stays ignored: the run goes on to
# put the new set in place.
begin_check
restore
env --ignore-signal=HUP "$bin" <answers >report 2>err 9<&- &
pid=$!
until compgen -G "out.ancestry-*" >/dev/null || ! kill -0 "$pid" 2>/dev/null; do pause; done
kill -s HUP "$pid"
wait "$pid"
status=$?
[ "$status" = 0 ] && [ ! -s err ] || { problem "SIGHUP ignored from the start: status $status, standard error:"; cat err; }
set_in_place "SIGHUP ignored from the start" .
[ "$state" = new ] || problem "SIGHUP ignored from the start: the new set is not in place"
end_check

# fails_keeping LABEL DIR STATUS WANTED FIRST-LINE [LAST-LINE]: the run just made ended with
# STATUS, which is WANTED, and this first line on standard error, said that the earlier
# results are kept (or ended its message with LAST-LINE), and kept them in DIR with nothing
# else left behind.
fails_keeping() {
  local label=$1 dir=$2 status=$3 wanted=$4 want=$5
  local last=${6:-"  no result file was changed: earlier ones are kept as they were"}
  if [ "$status" != "$wanted" ] || [ "$(head -1 err)" != "$want" ] || [ "$(tail -1 err)" != "$last" ]; then
    problem "$label: status $status, standard error:"
    cat err
  fi
  set_in_place "$label" "$dir"
  [ "$state" = earlier ] || problem "$label: the earlier set was not kept"
  end_check
}

# A file size limit that the new _nodes file keeps within and the main file exceeds.
begin_check
restore
(ulimit -f 4096 && exec "$bin" <answers >report 2>err)
fails_keeping "file size limit" . $? 45 "ancestry: fatal failure 45: cannot write (File too large), on out"

# A device that fills up while the main file is written: a small file system of its own.
mkdir full
if mount -t tmpfs -o size=6m tmpfs full 2>mount.err; then
  mounted=$work/full
  begin_check
  restore full
  sed "s#^out\$#'full/out'#" answers >answers.full
  "$bin" <answers.full >report 2>err
  fails_keeping "full device" full $? 45 "ancestry: fatal failure 45: cannot write (No space left on device), on full/out"
  umount full && mounted=
else
  echo "skipped the full device: no file system can be mounted here ($(head -1 mount.err))"
fi

# The report redirected to the main result file: the redirection has emptied it, and the run
# refuses to write it before any result file is made; the other two stay as they were.
begin_check
restore
"$bin" <answers >out 2>err
status=$?
want="ancestry: fatal failure 47: a result file that is the file of the report (standard output), on out"
if [ "$status" != 47 ] || [ "$(head -1 err)" != "$want" ]; then
  problem "report into the result file: status $status, standard error:"
  cat err
fi
head -1 out | grep -q '^Date and time of start' || problem "report into the result file: no report in it"
[ "$(sums | tail -2)" = "$(echo "$earlier" | tail -2)" ] || problem "report into the result file: _nodes or _ngen changed"
[ -z "$(temporaries)" ] || problem "report into the result file: temporary files left"
end_check

# changed_at MOMENT COMMAND [DIR]: a run writing into DIR (default .) while COMMAND changes
# something there as soon as the temporary file of MOMENT is there; `status` is the run's.
changed_at() {
  local moment=$1 change=$2 dir=${3:-.} pid answers_used=answers
  [ "$dir" != . ] && { sed "s#^out\$#'$dir/out'#" answers >answers.dir; answers_used=answers.dir; }
  "$bin" <"$answers_used" >report 2>err 9<&- &
  pid=$!
  until compgen -G "$dir/$moment.ancestry-*" >/dev/null || ! kill -0 "$pid" 2>/dev/null; do pause; done
  eval "$change"
  wait "$pid"
  status=$?
}

# The results' folder moved away while the run writes: nothing is left behind in it.
begin_check
mkdir d
restore d
changed_at out_nodes "mv d d.old" d
fails_keeping "folder moved during the run" d.old "$status" 44 \
  "ancestry: fatal failure 44: a result file that cannot be created (No such file or directory), on d/out_nodes"
rm -rf d.old

# A target turned into a link to another target while the run writes: refused, nothing
# replaced.
begin_check
restore
changed_at out_nodes "ln -sfn out_nodes out_ngen"
want="ancestry: fatal failure 47: a result file that is the result file out_nodes, on out_ngen"
if [ "$status" != 47 ] || [ "$(head -1 err)" != "$want" ] || [ -n "$(temporaries)" ] ||
   [ "$(sums | head -2)" != "$(echo "$earlier" | head -2)" ]; then
  problem "a target turned into a link: status $status, standard error:"
  cat err
fi
rm -f out_ngen
end_check

# As the system's administrator: what only the renames can meet, and a shared folder seen
# by another user. Each needs what the file system and the machine allow here.
if [ "$(id -u)" != 0 ]; then
  echo "skipped the append-only files, the bind mount and the shared folder: not run as root"
else
  # An append-only mark set on a target after the check: seen before the renames.
  for marked in out_ngen out_nodes; do
    begin_check
    restore
    if changed_at out_ngen "chattr +a $marked 2>mark.err" && [ -s mark.err ]; then
      echo "skipped the append-only result file: $(head -1 mark.err)"
      chattr -a "$marked" 2>/dev/null
      end_check
      break
    fi
    chattr -a "$marked"
    fails_keeping "$marked append-only before the renames" . "$status" 47 \
      "ancestry: fatal failure 47: a result file that the system marks append-only or immutable: it cannot be replaced, on $marked"
  done

  # A file mounted over the last target from the start: the check cannot tell, its rename
  # fails, and the two renames before it are taken back.
  begin_check
  restore
  cp out_ngen mounted.src
  if mount --bind mounted.src out_ngen 2>mount.err; then
    mounted=$work/out_ngen
    "$bin" <answers >report 2>err
    status=$?
    umount out_ngen && mounted=
    fails_keeping "a mount on the last target" . "$status" 45 \
      "ancestry: fatal failure 45: a result file that cannot be put in place (Device or resource busy), on out_ngen"
  else
    echo "skipped the mount on a result file: $(head -1 mount.err)"
    end_check
  fi

  # The folder made append-only before the renames: nothing is replaced, and the temporary
  # files, which can no longer be removed, are named.
  begin_check
  mkdir marked
  restore marked
  changed_at out_ngen "chattr +a marked 2>mark.err" marked
  chattr -a marked 2>/dev/null
  if [ -s mark.err ]; then
    echo "skipped the append-only folder: $(head -1 mark.err)"
  else
    names=$(grep '^  a temporary file that could not be removed: ' err | sed 's/.*: \(marked\/[^ ]*\) (.*/\1/' | sort | tr '\n' ' ')
    [ "$names" = "$(temporaries marked | sed 's#^\./##' | sort | tr '\n' ' ')" ] && [ "$(grep -c ' could not be removed: ' err)" = 3 ] ||
      { problem "append-only folder: the temporary files left are not those named:"; cat err; temporaries marked; }
    temporaries marked | xargs rm -f
    fails_keeping "append-only folder" marked "$status" 47 \
      "ancestry: fatal failure 47: a result file in a folder that the system marks append-only or immutable, on marked/out_nodes"
  fi
  rm -rf marked

  # A shared folder (sticky, as /tmp) where the earlier results belong to another user: the
  # check sees that they cannot be replaced, before any file is made.
  begin_check
  mkdir shared
  chmod 1777 shared
  restore shared
  chown 4242:4242 shared/out shared/out_nodes shared/out_ngen
  chmod 666 shared/out shared/out_nodes shared/out_ngen
  chmod o+rx "$work"
  sed "s#^out\$#'shared/out'#" answers >answers.shared
  setpriv --reuid 4343 --regid 4343 --clear-groups "$bin" <answers.shared >report 2>err
  status=$?
  fails_keeping "another user's results in a shared folder" shared "$status" 47 \
    "ancestry: fatal failure 47: a result file of another user in a shared folder, where only its owner may replace it, on shared/out_nodes" \
    "  in check_result_files <- write_nodes_file <- run_analysis"
  rm -rf shared
fi

echo "result set: $pass passed, $fail failed"
[ $fail = 0 ]
