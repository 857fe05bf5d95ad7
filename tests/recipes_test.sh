#!/usr/bin/env bash
# The recipes of recipes/ under each awk that is installed (mawk and gawk; a missing one is
# reported as skipped): the README's workflow block, run as it stands, takes a small
# herdbook export in each of its shapes to named results that were worked out by hand;
# each refusal gives its message and status 1 and leaves no pedigree.txt or key.txt.
# Usage: recipes_test.sh ANCESTRY
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
pass=0
problem() {
  echo "FAIL $*"
  fail=$((fail + 1))
}
# same WHAT EXPECTED ACTUAL: the files are equal, or the difference is shown.
same() {
  if cmp -s "$2" "$3"; then return 0; fi
  problem "$1:"
  diff -u "$2" "$3" | head -30
  return 1
}

# The export in its canonical shape: commas, a header, unknown parents empty, NA or 0,
# progeny before their parents, FR900 and FR800 parents without a record of their own, a
# numeric sex code, an unknown sex and an unknown birth year.
canonical='animal,sire,dam,birth_year,sex
DE500,DE300,DE400,2019,F
DE100,NA,0,2010,M
DE600,DE500,NA,2021,
DE300,DE100,FR900,2014,M
DE200,,,2011,2
DE700,DE100,FR800,NA,M
DE400,DE300,DE200,2017,F'

# Its shapes: NAME and the export; each must recode to the same pedigree and key (the
# shape with three columns to their first three).
bom=$'\xef\xbb\xbf'
crlf() { sed 's/$/\r/'; }
shape() {
  case $1 in
    comma) printf '%s%s\n' "$bom" "$canonical" | crlf ;;
    semicolon) printf '%s%s\n' "$bom" "$canonical" | tr , ';' | crlf ;;
    tab) printf '%s\n' "$canonical" | cut -d, -f1-3 | tr , '\t' ;;
    blanks) printf '%s\n' "$canonical" | sed '1d; s/,,/,NA,/g; s/,,/,NA,/g; s/,$/,NA/; s/,/   /g' ;;
    comma-blanks) printf '%s' "$bom"; printf '%s\n' "$canonical" | sed '1d; 4G; s/,/ ,  /g'; printf ' , , , , \n' ;;
  esac
}
shapes='comma semicolon tab blanks comma-blanks'

cat >"$work/pedigree.expected" <<'EOF'
1 4 7 2019 2
2 0 0 2010 1
3 1 0 2021 0
4 2 8 2014 1
5 0 0 2011 2
6 2 9 0 1
7 4 5 2017 2
8 0 0 0 0
9 0 0 0 0
EOF
cut -d' ' -f1-3 "$work/pedigree.expected" >"$work/pedigree3.expected"
cat >"$work/key.expected" <<'EOF'
1 DE500
2 DE100
3 DE600
4 DE300
5 DE200
6 DE700
7 DE400
8 FR900
9 FR800
EOF

# By hand: an ancestor counts 1, every other animal half its sire's value plus half its
# dam's; in the joint column the three listed ancestors keep 1. DE200 has no line (its joint
# value is 0) but is a member of the reference population: 6 members, DE200 and DE600 with
# unknown parents among them.
printf '\xef\xbb\xbfDE100\r\n  DE300 \r\n\r\nFR900\t\r\n' >"$work/ancestor-names.txt"
printf 'DE400\nDE500\nDE200\nDE600\nDE300\nDE700\n' >"$work/reference-names.txt"
tabs() { tr ' ' '\t'; }
tabs >"$work/results.expected" <<'EOF'
animal joint DE100 DE300 FR900
DE500 0.75000 0.3750 0.7500 0.3750
DE600 0.37500 0.1875 0.3750 0.1875
DE300 1.00000 0.5000 1.0000 0.5000
DE700 0.50000 0.5000 0.0000 0.0000
DE400 0.50000 0.2500 0.5000 0.2500
EOF
# The longest line of descent from the source to the animal, 0 where the value is 0.
tabs >"$work/results_ngen.expected" <<'EOF'
animal joint DE100 DE300 FR900
DE500 2 3 2 3
DE600 3 4 3 4
DE300 0 1 0 1
DE700 1 1 0 0
DE400 1 2 1 2
EOF
# Per contributing animal, its progeny with a joint value above 0.
tabs >"$work/results_nodes.expected" <<'EOF'
animal links
DE500 1
DE100 2
DE300 2
DE400 1
FR900 1
EOF
# Column sums over 6 members: DE100 1.8125, DE300 2.625, FR900 1.3125.
tabs >"$work/shares.expected" <<'EOF'
ancestor percent
DE300 43.750
DE100 30.208
FR900 21.875
EOF

# The README's workflow: its one block with `set -e`.
awk '/^```/ { if (block ~ /set -e/) { printf "%s", block; exit } inside = !inside; block = ""; next }
     inside { block = block $0 "\n" }' "$top/README.md" >"$work/workflow.sh"
grep -q 'recipes/recode.awk' "$work/workflow.sh" || problem "README: no workflow block with set -e"

# A folder for one case: the recipes, `awk` the awk under test, `ancestry` the program.
fresh() {
  local dir=$work/case
  rm -rf "$dir" && mkdir -p "$dir/bin" && cd "$dir" || exit 1
  ln -s "$top/recipes" recipes
  ln -s "$(command -v "$awk")" bin/awk
  ln -s "$bin" bin/ancestry
  cp "$work/ancestor-names.txt" "$work/reference-names.txt" .
}
# fails WHAT MESSAGES COMMAND...: the command ends with status 1, and each line of MESSAGES
# (with printf's escapes) is a line of its standard error.
fails() {
  local what=$1 messages=$2 status
  shift 2
  "$@" >out 2>err
  status=$?
  if [ "$status" = 1 ] && [ -z "$(printf "$messages\n" | grep -vxF -f err)" ]; then return 0; fi
  problem "$what: status $status, standard error:"
  cat err
  return 1
}
# refused WHAT MESSAGES COMMAND...: as fails, and neither pedigree.txt nor key.txt is left,
# though both were there before.
refused() {
  echo earlier >pedigree.txt
  echo earlier >key.txt
  fails "$@" || return
  if ls pedigree.txt* key.txt* >/dev/null 2>&1; then
    problem "$1: left $(ls pedigree.txt* key.txt* 2>/dev/null | tr '\n' ' ')"
  else
    pass=$((pass + 1))
  fi
}

run_all() {
  local s
  for s in $shapes; do
    fresh
    shape "$s" >export.csv
    if ! PATH=$PWD/bin:$PATH sh "$work/workflow.sh" 2>err; then
      problem "$s: the workflow stopped:"
      cat err
      continue
    fi
    local before=$fail ped=pedigree
    [ "$s" = tab ] && ped=pedigree3
    same "$s: pedigree.txt" "$work/$ped.expected" pedigree.txt
    same "$s: key.txt" "$work/key.expected" key.txt
    same "$s: results.tsv" "$work/results.expected" results.tsv
    "$awk" -f recipes/by-name.awk key.txt ancestors.txt results_ngen >results_ngen.tsv
    same "$s: results_ngen.tsv" "$work/results_ngen.expected" results_ngen.tsv
    "$awk" -f recipes/by-name.awk key.txt ancestors.txt results_nodes >results_nodes.tsv
    same "$s: results_nodes.tsv" "$work/results_nodes.expected" results_nodes.tsv
    "$awk" -f recipes/shares.awk report.txt results.tsv >shares.tsv
    same "$s: shares.tsv" "$work/shares.expected" shares.tsv
    [ -z "$(ls ./*.part 2>/dev/null)" ] || problem "$s: temporary files left"
    [ "$fail" = "$before" ] && pass=$((pass + 1))
  done

  # The first line is a header when its first four values hold no digit, its sire and dam
  # are no unknown codes and none of its first three values appears elsewhere; birth year
  # and sex are in every record once any record has a birth year (a header's names do not
  # count), unknown ones 0. EXPORT|pedigree.txt|key.txt.
  local export ped key
  while IFS='|' read -r export ped key; do
    fresh
    printf "$export" >e.csv
    "$awk" -f recipes/recode.awk e.csv e.csv 2>err
    if [ "$(cat pedigree.txt 2>&1)" = "$(printf "$ped")" ] && [ "$(cat key.txt 2>&1)" = "$(printf "$key")" ]; then
      pass=$((pass + 1))
    else
      problem "recoding of '$export':"
      cat pedigree.txt key.txt err
    fi
  done <<'EOF'
animal sire dam\nA1 0 0\n|1 0 0|1 A1
Bella,Rex,Luna\nRex,0,0\n|1 2 3\n2 0 0\n3 0 0|1 Bella\n2 Rex\n3 Luna
Bella,Luna,Rex\nTom,Bella,0\n|1 3 4\n2 1 0\n3 0 0\n4 0 0|1 Bella\n2 Tom\n3 Luna\n4 Rex
Bella,Luna,Rex\nTom,0,Luna\n|1 3 4\n2 0 3\n3 0 0\n4 0 0|1 Bella\n2 Tom\n3 Luna\n4 Rex
Bella,,NA\nRex,Tom,Ann\n|1 0 0\n2 3 4\n3 0 0\n4 0 0|1 Bella\n2 Rex\n3 Tom\n4 Ann
Bella,Rex,Luna,2015,F\nTom,0,0\n|1 3 4 2015 2\n2 0 0 0 0\n3 0 0 0 0\n4 0 0 0 0|1 Bella\n2 Tom\n3 Rex\n4 Luna
A1,sire,dam\nB1,0,0\n|1 3 4\n2 0 0\n3 0 0\n4 0 0|1 A1\n2 B1\n3 sire\n4 dam
A 0 0 2015 F\nB A 0\n|1 0 0 2015 2\n2 1 0 0 0|1 A\n2 B
A 0 0\nB A X 2016\n|1 0 0 0 0\n2 1 3 2016 0\n3 0 0 0 0|1 A\n2 B\n3 X
animal,sire,dam,year,sex\nA,0,0\nB,A,X\n|1 0 0\n2 1 3\n3 0 0|1 A\n2 B\n3 X
Max Moritz;0;0\nTom;Max Moritz;0\n|1 0 0\n2 1 0|1 Max Moritz\n2 Tom
EOF

  # The shares alone: two members, the largest first, equal ones in column order.
  fresh
  printf ' Size of reference population (known parents) :        2\n' >report.txt
  printf 'animal joint A B C D\nX 0.50000 0.1250 0.2500 0.0000 0.2500\nY 1.00000 0.0000 0.2500 0.0001 0.2500\n' |
    tabs >r.tsv
  "$awk" -f recipes/shares.awk report.txt r.tsv >s.tsv 2>err
  if [ "$(cat s.tsv)" = "$(printf 'ancestor percent\nB 25.000\nD 25.000\nA 6.250\nC 0.005\n' | tabs)" ]; then
    pass=$((pass + 1))
  else problem "shares of two members:"; cat s.tsv err; fi

  # Refusals of the recoding: NAME|EXPORT|the message. The export is given twice.
  local name message
  while IFS='|' read -r name export message; do
    fresh
    printf "$export" >e.csv
    refused "$name" "$message" "$awk" -f recipes/recode.awk e.csv e.csv
  done <<'EOF'
animal listed twice|A,0,0\nB,A,\nA,B,0\n|recode.awk: e.csv line 3: A is listed twice (first on line 1)
fewer than three values|A,0,0\nB,A\n|recode.awk: e.csv line 2: fewer than three values (animal, sire, dam): B,A
fewer than three values with CR LF|A;0;0\r\nB\r\n|recode.awk: e.csv line 2: fewer than three values (animal, sire, dam): B
own sire|A 0 0\nB B A\n|recode.awk: e.csv line 2: B is its own parent
own dam, after a header|\xef\xbb\xbfanimal\tsire\tdam\r\nA\t0\t0\r\nB\tA\tB\r\n|recode.awk: e.csv line 3: B is its own parent
no animal name|A,0,0\n,A,0\n|recode.awk: e.csv line 2: no animal name in the first value: ,A,0
only a header|animal,sire,dam\n\n|recode.awk: e.csv holds no animal
EOF
  fresh
  shape comma >e.csv
  printf 'A,0,0\n' >other.csv
  refused "two different files" \
    "recode.awk: other.csv changed between its two readings, or two different files were given: give the same export twice" \
    "$awk" -f recipes/recode.awk e.csv other.csv
  : >empty.csv
  refused "an empty second file" \
    "recode.awk: empty.csv changed between its two readings, or two different files were given: give the same export twice" \
    "$awk" -f recipes/recode.awk e.csv empty.csv
  refused "the export once" "recode.awk: usage: awk -f recode.awk EXPORT EXPORT    (the same file twice)" \
    "$awk" -f recipes/recode.awk e.csv
  refused "a missing export" "recode.awk: missing.csv cannot be read" \
    "$awk" -f recipes/recode.awk e.csv missing.csv
  # An export under a name that the recoding writes is kept as it is.
  shape comma >pedigree.csv
  ln -s pedigree.csv pedigree.txt
  if fails "export named pedigree.txt" 'recode.awk: pedigree.txt is a file that this recoding writes: rename the export' \
     "$awk" -f recipes/recode.awk pedigree.txt pedigree.txt; then
    if shape comma | cmp -s - pedigree.csv && [ -L pedigree.txt ]; then pass=$((pass + 1))
    else problem "export named pedigree.txt: changed"; fi
  fi

  # Refusals of the lists, the naming and the shares, after a run with two ancestors:
  # NAME|RECIPE and its arguments|the lines of its message.
  fresh
  shape comma >export.csv
  printf '%s\n' DE500 DE300 DE700 >reference-names.txt
  printf '%s\n' DE100 DE300 >ancestor-names.txt
  PATH=$PWD/bin:$PATH sh "$work/workflow.sh" >/dev/null 2>&1 || problem "the workflow on two ancestors failed"
  "$awk" -f recipes/by-name.awk key.txt ancestors.txt results_ngen >results_ngen.tsv
  printf 'DE100\r\nDE999\r\n\r\n DE300\r\nXX1\r\n' >names.txt
  printf '\xef\xbb\xbf\r\n  \r\n' >none.txt
  printf '2\n4\n8\n' >three.txt
  printf '1 DE500\n' >one-key.txt
  local recipe
  while IFS='|' read -r name recipe message; do
    # shellcheck disable=SC2086 # the recipe's arguments are words of their own
    fails "$name" "$message" "$awk" -f recipes/$recipe && pass=$((pass + 1))
  done <<'EOF'
names not in the key|to-ids.awk key.txt names.txt|to-ids.awk: names.txt line 2: DE999 is not in key.txt\nto-ids.awk: names.txt line 5: XX1 is not in key.txt\nto-ids.awk: 2 of the 4 names of names.txt not in key.txt
a list without a name|to-ids.awk key.txt none.txt|to-ids.awk: none.txt holds no name
ancestors not of the run|by-name.awk key.txt three.txt results|by-name.awk: results line 1: 32 characters, where 3 ancestors make 39: do key.txt and three.txt belong to this run?
ancestors not of the run, _ngen|by-name.awk key.txt three.txt results_ngen|by-name.awk: results_ngen line 1: 30 characters, where 3 ancestors make 36: do key.txt and three.txt belong to this run?
a key not of the run|by-name.awk one-key.txt ancestors.txt results|by-name.awk: the ancestor 2 of ancestors.txt is not in one-key.txt
a key not of the run, _nodes|by-name.awk one-key.txt ancestors.txt results_nodes|by-name.awk: results_nodes line 2: 2 is not in one-key.txt
shares of _ngen|shares.awk report.txt results_ngen.tsv|shares.awk: results_ngen.tsv line 2: a value without decimals: the _ngen file?
shares without a report|shares.awk names.txt results.tsv|shares.awk: names.txt has no line `Size of reference population`: the run stopped before it
EOF

  # The workflow stops at its first failure: no run with a list that lost a name.
  rm -f report.txt results results.tsv
  printf '%s\n' DE500 DE999 DE700 >reference-names.txt
  if fails "workflow with a name not in the key" 'to-ids.awk: reference-names.txt line 2: DE999 is not in key.txt' \
     env PATH="$PWD/bin:$PATH" sh "$work/workflow.sh"; then
    if [ ! -e report.txt ] && [ ! -e results.tsv ]; then pass=$((pass + 1))
    else problem "workflow with a name not in the key: went on"; fi
  fi

  # A name with a blank inside, from the key to its number.
  printf 'Max Moritz;0;0\nTom;Max Moritz;0\n' >blank.csv
  "$awk" -f recipes/recode.awk blank.csv blank.csv
  if [ "$(printf ' Max Moritz \n' | "$awk" -f recipes/to-ids.awk key.txt -)" = 1 ]; then pass=$((pass + 1))
  else problem "a name with a blank: not found in the key"; fi
}

ran=0
for config in 'mawk C.UTF-8' 'gawk C.UTF-8' 'gawk C'; do
  read -r awk locale <<<"$config"
  if ! command -v "$awk" >/dev/null; then
    echo "skipped $awk ($locale): not installed"
    continue
  fi
  before=$fail
  LC_ALL=$locale
  export LC_ALL
  run_all
  echo "$awk ($locale): $([ "$fail" = "$before" ] && echo passed || echo "$((fail - before)) failed")"
  ran=$((ran + 1))
done
[ $ran -gt 0 ] || problem "neither mawk nor gawk is installed"

echo "recipes: $pass passed, $fail failed"
[ $fail = 0 ]
