#!/usr/bin/env bash
# Whole-run benchmark: runs ancestry through its dialogue on generated pedigrees and
# prints, per case, wall time, peak memory, bytes read and written, the I/O floor of the
# same run, the memory bound, the previous design's time (M) and a checksum comparison
# with BUILD_DIR/ancestry_literal.
#
#   bench/run_bench.sh [BUILD_DIR] [CASE...]    defaults: build M Mno L X
#
#   M    1,000,000 animals over 25 birth years, the 600 sires with most progeny listed,
#        reference: females born in the last two years; result files written
#   Mno  M with the output name "no"
#   L    M's shape with 5,000,000 animals
#   X    20,000,000 animals, the 500 sires with most progeny, a reference file of
#        200,000 young females; result files written
#
# ANCESTRY_BENCH_NO_REFERENCE=1 skips the runs of ancestry_literal. On M, BUILD_DIR/bench_core
# (when built) also times the per-ancestor phase alone, literal passes against fast ones.
# Inputs are made by BUILD_DIR/gen_pedigree and cached under /tmp/ancestry-bench, keyed on
# their options and the generator's checksum; result files are removed once checksummed.
set -uo pipefail

build=${1:-build}
(($# > 0)) && shift
cases=("$@")
((${#cases[@]} > 0)) || cases=(M Mno L X)

repo=$(cd "$(dirname "$0")/.." && pwd)
root=/tmp/ancestry-bench
baseline_commit=2cd5845
hint="build first: make build (or cmake -S . -B $build && cmake --build $build)"
for tool in gen_pedigree bench_measure ancestry; do
  [[ -x $build/$tool ]] || { echo "run_bench: $build/$tool not found; $hint" >&2; exit 1; }
done
build=$(cd "$build" && pwd)
gen=$build/gen_pedigree measure=$build/bench_measure prog=$build/ancestry literal=$build/ancestry_literal
for c in "${cases[@]}"; do
  case $c in M | Mno | L | X) ;; *) echo "run_bench: unknown case $c (cases: M Mno L X)" >&2; exit 1 ;; esac
done
mkdir -p "$root" && runs=$(mktemp -d "$root/run.XXXXXX") || exit 1
# Result files are large: none outlives the script, even when interrupted. The logs of
# a failed or differing run are kept.
keep_logs=""
cleanup() {
  if [[ -n $keep_logs ]]; then
    find "$runs" -name '*.scratch' -delete
    echo "logs of the failed or differing runs kept in $runs"
  else
    rm -rf "$runs"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Several worktrees share the cache: one generation or baseline build at a time.
exec 9>"$root/.lock"

gib=$((1 << 30))
free_disk() { df -PB1 "$root" | awk 'NR == 2 { print $4 }'; }
mem_available() { awk '/^MemAvailable:/ { printf "%.0f\n", $2 * 1024 }' /proc/meminfo; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }

# ------------------------------------------------------------------ cases

# Sets the case's inputs, dialogue and checks: animals, generator options, output name.
define_case() {
  shape=(--generations 6 --years 25)
  reference_file=no output=out previous=no
  case $1 in
    M) animals=1000000 top=600 previous=yes ;;
    Mno) animals=1000000 top=600 output=no ;;
    L) animals=5000000 top=600 ;;
    X) animals=20000000 top=500 reference_file=200000 ;;
  esac
  gen_args=(--animals "$animals" "${shape[@]}" --top-sires "$top")
  set_key=n$animals-g6-y25-top$top
  if [[ $reference_file != no ]]; then
    gen_args+=(--reference "$reference_file")
    set_key+=-r$reference_file
  fi
}

# ------------------------------------------------------------------ inputs

declare -A shown=()

# make_inputs: sets $data to the cached input set of the current case, generating it
# first when missing, and prints its summary the first time it is used.
make_inputs() {
  local ck tmp need
  ck=$(cksum <"$gen" | cut -d' ' -f1)
  data=$root/$set_key-$ck
  flock 9
  if [[ ! -s $data/summary.txt ]]; then
    # Sets of other generator builds may serve another worktree: only those unused for
    # a day go, to make room.
    find "$root" -maxdepth 1 -name "$set_key-[0-9]*" -mmin +1440 -exec rm -rf {} +
    need=$((animals * 40 + gib))
    if (($(free_disk) < need)); then
      echo "run_bench: not enough free disk under $root to generate $set_key ($(mib $need) MiB needed)" >&2
      flock -u 9
      return 1
    fi
    tmp=$(mktemp -d "$root/tmp.XXXXXX") || { flock -u 9; return 1; }
    echo "generating $set_key into $data ..."
    if ! "$gen" "$tmp" "${gen_args[@]}" 2>"$tmp/summary.txt"; then
      cat "$tmp/summary.txt" >&2
      rm -rf "$tmp"
      flock -u 9
      return 1
    fi
    if ! { rm -rf "$data" && mv "$tmp" "$data"; }; then
      flock -u 9
      return 1
    fi
  fi
  touch "$data"
  flock -u 9
  last_year=$(sed -n 's/.* born [0-9]*-\([0-9]*\),.*/\1/p' "$data/summary.txt")
  [[ -n $last_year ]] || { echo "run_bench: no birth years in $data/summary.txt" >&2; return 1; }
  if [[ -z ${shown[$set_key]:-} ]]; then
    shown[$set_key]=1
    echo "== input set $set_key (gen_pedigree ${gen_args[*]})"
    sed 's/^/   /' "$data/summary.txt"
    echo "   pedigree.txt $(mb "$(stat -c %s "$data/pedigree.txt")") MB, ancestors.txt $(wc -l <"$data/ancestors.txt") lines$(
      [[ $reference_file != no ]] && echo ", reference.txt $(wc -l <"$data/reference.txt") lines")"
  fi
}

# ------------------------------------------------------------------ previous design

# previous_binary: sets $previous_bin to the program as it stood at $baseline_commit,
# built once with CMake Release (only its ancestry target) and cached.
previous_binary() {
  local dir=$root/baseline-$baseline_commit log=$root/baseline-$baseline_commit.log
  previous_bin=$dir/build/ancestry
  flock 9
  if [[ ! -x $previous_bin ]]; then
    echo "building the previous design ($baseline_commit) into $dir ..."
    rm -rf "$dir" && mkdir -p "$dir/src" &&
      git -C "$repo" archive "$baseline_commit" | tar -x -C "$dir/src" &&
      cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 &&
      cmake --build "$dir/build" --target ancestry -j "$(nproc)" >>"$log" 2>&1
    if [[ ! -x $previous_bin ]]; then
      echo "run_bench: cannot build $baseline_commit; see $log" >&2
      rm -rf "$dir"
    fi
  fi
  flock -u 9
  [[ -x $previous_bin ]]
}

# ------------------------------------------------------------------ one run

declare -A R=()  # R[case.label.key]: the measurements and checksums of every run

result_names() { [[ $output == no ]] && echo "no no_nodes no_ngen" || echo "$output ${output}_nodes ${output}_ngen"; }

# run_program LABEL BINARY: runs BINARY on the current case in a directory of its own;
# records its measurements, the sizes and checksums of what it wrote, then removes its
# result files.
run_program() {
  local label=$1 bin=$2 dir=$runs/$case/$1 key=$case.$1 f k v sums="" bytes=0 limit
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  ln -s "$data"/pedigree.txt "$data"/ancestors.txt "$data"/reference.txt "$dir"/
  printf '%s\n' "${answers[@]}" "$output" >"$dir/answers.txt"

  # The result files must fit, with room to spare: a file run keeps at most the
  # reference file's animals, a criteria run far fewer than a fifth of them all.
  local rows_max need=$((2 * gib))
  [[ $reference_file == no ]] && rows_max=$((animals / 5)) || rows_max=$reference_file
  [[ $output == no ]] || need=$((need + rows_max * (13 * 500 + 40)))
  if (($(free_disk) < need)); then
    R[$key.status]=disk
    echo "   $(printf '%-10s' "$label") skipped: less than $(mib $need) MiB free under $root"
    return 1
  fi
  limit=$(($(mem_available) - gib))
  ((limit > gib)) || limit=$gib
  # Untimed, see bench_measure prefault: 4 GiB covers all runs but the largest.
  local touch=$((4 * gib))
  ((touch <= limit - gib)) || touch=$((limit > 2 * gib ? limit - gib : gib))
  "$measure" prefault "$touch" >/dev/null

  (cd "$dir" && "$measure" run "$dir/stats" --max-memory "$limit" -- "$bin" \
    <answers.txt >report.txt 2>stderr.txt)
  [[ -s $dir/stats ]] || { R[$key.status]=error; echo "   $label: bench_measure failed" >&2; return 1; }
  while IFS='=' read -r k v; do R[$key.$k]=$v; done <"$dir/stats"

  sums="stdout=$(sed -E '1s/^(Date and time of start : ).{24}/\1(date)/' "$dir/report.txt" | sha256sum | cut -c1-16)"
  for f in $(result_names); do
    if [[ -f $dir/$f ]]; then
      bytes=$((bytes + $(stat -c %s "$dir/$f")))
      sums+=" $f=$(sha256sum <"$dir/$f" | cut -c1-16)"
    else
      sums+=" $f=absent"
    fi
  done
  R[$key.rows]=0
  [[ $output != no && -f $dir/$output ]] && R[$key.rows]=$(wc -l <"$dir/$output")
  R[$key.result_bytes]=$bytes
  R[$key.sums]=$sums
  for f in $(result_names); do rm -f "$dir/$f"; done

  printf '   %-10s %8.2f s (user %.2f, sys %.2f)  %7s MiB peak  read %8s MB  written %8s MB  exit %s\n' \
    "$label" "${R[$key.wall]}" "${R[$key.user]}" "${R[$key.sys]}" "$(mib $((R[$key.peak_kib] * 1024)))" \
    "$(mb "${R[$key.read_bytes]}")" "$(mb "${R[$key.written_bytes]}")" "${R[$key.status]}"
  if [[ ${R[$key.status]} != 0 ]]; then
    keep_logs=1
    echo "     the last lines of its standard error and standard output, in $dir:"
    { tail -n 3 "$dir/stderr.txt"; tail -n 2 "$dir/report.txt" | sed 's/ *$//'; } | sed 's/^/       /'
  fi
}

# compare A B: the checksum verdict of run B against run A.
compare() {
  local a=$case.$1 b=$case.$2 diffs="" x y
  if [[ ${R[$a.status]:-} != "${R[$b.status]:-}" ]]; then
    echo "DIFFERS: exit ${R[$a.status]:-?} vs ${R[$b.status]:-?}"
    return
  fi
  for x in ${R[$a.sums]}; do
    for y in ${R[$b.sums]}; do
      [[ ${x%%=*} == "${y%%=*}" && $x != "$y" ]] && diffs+=" ${x%%=*}"
    done
  done
  if [[ -n $diffs ]]; then
    echo "DIFFERS:$diffs"
  elif [[ $output == no ]]; then
    echo "same (stdout; no result files)"
  else
    echo "same (stdout + 3 files)"
  fi
}

# ------------------------------------------------------------------ the cases

load_at_start=$(cut -d' ' -f1 /proc/loadavg)
table=()
for case in "${cases[@]}"; do
  define_case "$case"
  make_inputs || { table+=("$case|$animals|$top|input generation failed"); continue; }
  if [[ $reference_file == no ]]; then
    answers=(pedigree.txt ancestors.txt no "2 $((last_year - 1)) $last_year")
  else
    answers=(pedigree.txt ancestors.txt reference.txt)
  fi
  echo "== case $case: dialogue $(printf "'%s' " "${answers[@]}" "$output")"
  inputs=("$data/pedigree.txt" "$data/ancestors.txt")
  [[ $reference_file != no ]] && inputs+=("$data/reference.txt")
  cat "${inputs[@]}" >/dev/null  # every run, the floor included, starts from the page cache

  run_program ancestry "$prog"
  k=$case.ancestry
  floor="" ratio="-" rows="-" bound="-" within="-" prev="-" speedup="-" verdict=""
  if [[ ${R[$k.status]:-} =~ ^[0-9]+$ ]]; then
    scratch=$runs/$case/floor.scratch
    if out=$("$measure" floor "$scratch" "${R[$k.result_bytes]}" "${inputs[@]}"); then
      floor=$(sed -n 's/^seconds=//p' <<<"$out")
      echo "   I/O floor  $(printf '%8.3f' "$floor") s  (inputs read twice: $(mb "$(sed -n 's/^read_bytes=//p' <<<"$out")") MB;" \
        "$(mb "${R[$k.result_bytes]}") MB written, as the result files)"
    fi
    rm -f "$scratch"
    if [[ ${R[$k.status]} == 0 ]]; then
      rows=${R[$k.rows]}
      nloop=$(($(wc -l <"$data/ancestors.txt") < 500 ? $(wc -l <"$data/ancestors.txt") : 500))
      bound=$(awk -v n="$animals" -v l="$nloop" -v r="$rows" 'BEGIN { printf "%.0f", 100 * n + 6.6 * (l + 1) * r + 64 * 1048576 }')
      within=$( ((R[$k.peak_kib] * 1024 <= bound)) && echo yes || echo NO)
      bound=$(mib "$bound")
      [[ -n $floor ]] && ratio=$(awk -v t="${R[$k.wall]}" -v f="$floor" 'BEGIN { printf (f > 0 ? "%.1f" : "-"), t / f }')
    fi
  fi

  if [[ -n ${ANCESTRY_BENCH_NO_REFERENCE:-} ]]; then
    verdict="reference skipped"
  elif [[ ! -x $literal ]]; then
    verdict="no reference binary"
    echo "   reference  no reference binary ($literal)"
  elif run_program reference "$literal"; then
    verdict=$(compare ancestry reference)
    [[ $verdict == DIFFERS* ]] && keep_logs=1
  else
    verdict="reference not run"
  fi

  if [[ $previous == yes ]]; then
    if ! previous_binary; then
      prev="not built"
    elif ! run_program previous "$previous_bin"; then
      prev="not run"
    else
      p=$case.previous
      if [[ ${R[$p.status]} == 0 ]]; then
        prev=$(printf '%.2f' "${R[$p.wall]}")
        [[ ${R[$k.status]} == 0 ]] &&
          speedup=$(awk -v a="${R[$p.wall]}" -v b="${R[$k.wall]}" 'BEGIN { printf (b > 0 ? "%.2fx" : "-"), a / b }')
      else
        prev="exit ${R[$p.status]}"
      fi
      echo "   previous design vs ancestry: $(compare ancestry previous)"
    fi
  fi

  wall=${R[$k.wall]:-} peak=${R[$k.peak_kib]:-}
  table+=("$case|$animals|$top|$rows|${R[$k.status]:-?}|${wall:+$(printf '%.2f' "$wall")}|${peak:+$(mib $((peak * 1024)))}|$(
    mb "${R[$k.read_bytes]:-0}")|$(mb "${R[$k.written_bytes]:-0}")|${floor:+$(printf '%.3f' "$floor")}|$ratio|$bound|$within|$prev|$speedup|$verdict")

  # The per-ancestor phase alone on M's pedigree, in process: the literal passes against the
  # fast ones (bench_core checks that both fill the same bytes).
  if [[ $case == M && -x $build/bench_core ]]; then
    echo "   per-ancestor phase in process (bench_core on this pedigree):"
    ANCESTRY_BENCH_INPUT=$data "$build/bench_core" --benchmark_filter=PerAncestor 2>&1 |
      grep -E '^(BM_|.*kept rows|.*differ)' | sed 's/^/     /'
  fi
done

# ------------------------------------------------------------------ summary table

echo
echo "== summary (wall and peak of ancestry; floor: inputs read twice + result bytes written;"
echo "   bound: 100 x animals + 6.6 x (min(ancestors, 500) + 1) x rows + 64 MiB; prev: $baseline_commit)"
# Times are only as steady as the machine is quiet.
echo "   $(nproc) CPUs, load average $load_at_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
fmt='%-4s %9s %4s %7s %5s %8s %9s %8s %9s %8s %7s %9s %6s %7s %7s  %s\n'
# shellcheck disable=SC2059
printf "$fmt" case animals anc rows exit "wall s" "peak MiB" "read MB" "writ. MB" "floor s" "x floor" "bound MiB" within "prev s" speedup checksums
for row in "${table[@]}"; do
  IFS='|' read -r -a col <<<"$row"
  if ((${#col[@]} < 16)); then
    printf '%-4s %9s %4s  %s\n' "${col[0]}" "${col[1]}" "${col[2]}" "${col[3]}"
  else
    # shellcheck disable=SC2059
    printf "$fmt" "${col[@]}"
  fi
done
