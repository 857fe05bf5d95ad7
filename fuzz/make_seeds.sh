#!/usr/bin/env bash
# Builds the seed directories of the fuzz targets in OUT (fuzz_read_free/, fuzz_write_fixed/,
# fuzz_run/) from the golden transcripts' dialogues and input files, and from the layouts
# and values the program writes. Usage: make_seeds.sh ROOT OUT
set -euo pipefail
root=$1
out=$2
golden=$root/tests/golden
rm -rf "$out"
mkdir -p "$out/fuzz_read_free" "$out/fuzz_write_fixed" "$out/fuzz_run"

# n bytes of v, least significant first, as printf escapes.
le() {
  local v=$1 n=$2 s="" i
  for ((i = 0; i < n; i++)); do s+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done
  printf "$s"
}

# read_free: a head byte (requests - 1, file or pipe, buffer size), one byte per request
# (items, 0x80 handles the end) and one per item (0 4-byte, 1 8-byte integer, 2 text), then
# the text. The requests are those of the dialogue and of the passes over the input files.
dialogue_requests='\x81\x02\x01\x02\x01\x02\x01\x02\x83\x00\x00\x00\x81\x02'
count_requests='\x81\x01\x81\x01\x81\x01\x81\x01\x81\x01\x81\x01\x81\x01'
pedigree_requests='\x03\x01\x00\x00\x03\x01\x00\x00\x05\x01\x00\x00\x00\x00\x03\x01\x00\x00'
n=0
for f in "$golden"/*/stdin "$golden"/*/files/*; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  case $f in
    */stdin) heads=("\\x05$dialogue_requests" "\\x3d$dialogue_requests") ;;
    *) heads=("\\x0e$count_requests" "\\x03$pedigree_requests" "\\x93$pedigree_requests") ;;
  esac
  k=0
  for h in "${heads[@]}"; do
    k=$((k + 1))
    { printf "$h"; cat "$f"; } >"$out/fuzz_read_free/golden-$n-$k"
  done
done

# write_fixed: the layout's length in two bytes, a byte of sink settings, the layout, then
# values: a kind byte (0 2-byte, 1 4-byte, 2 8-byte integer, 3 4-byte real, 4 text, 5 text
# buffer) and the value's bytes (a text: its length in one byte, then its characters).
i16() { printf '\x00'; le "$1" 2; }
i32() { printf '\x01'; le "$1" 4; }
i64() { printf '\x02'; le "$1" 8; }
real() { printf '\x03'; le "$1" 4; }  # the bits of the 4-byte real
text() { printf '\x04'; le ${#1} 1; printf '%s' "$1"; }
buffer() { printf '\x05'; le ${#1} 1; printf '%s' "$1"; }
seed() {  # layout settings, then the values on standard input (in a subshell: named by a checksum)
  local layout=$1 settings=$2 name
  name=$(printf '%s %s' "$layout" "$settings" | cksum | cut -d' ' -f1)
  { le ${#layout} 2; le "$settings" 1; printf '%s' "$layout"; cat; } >"$out/fuzz_write_fixed/layout-$name"
}
{ i32 17; real 0x3f400000; real 0x3f000000; real 0x3e800000; real 0x3d000000; real 0x3dc00000; } |
  seed '(I10,F8.5,500F7.4)' 0xcc
{ i32 42; i16 2; i16 1; i16 32767; i16 -1; } | seed '(I10,I8,500I6)' 0x03
{ i32 5; i64 3; } | seed '(I10,I8)' 0x00
{ i32 7; i32 0; i32 -3; } | seed '(3I10)' 0xc1
{ i32 123456789; } | seed '("Individual",I8," in the list has a too high Id")' 0xcc
{ i32 1; i32 2010; i32 2014; } |
  seed '(" Sex of the reference population: ",I6,/," Birth year min max            : ",2I5)' 0xcc
: | seed '(/,/,"Type name of pedigree file")' 0xcc
{ buffer ped.txt; } | seed '("Input file :",A)' 0xcc
{ text out; text _nodes; } | seed '(A,A)' 0x01
{ buffer "$(printf '%0123d' 0)"; text _ngen; } | seed '(A,A)' 0x00
{ text abcdef; text ab; i64 -9223372036854775807; real 0x7fc00000; real 0xff800000; } |
  seed '("[",A4,"|",A6,"]",I20,2F6.2)' 0xc5
{ real 0x501502f9; real 0xbf000000; real 0x41780000; real 0x00000001; } | seed '(F60.45,F7.4,F3.1,F50.49)' 0x0c
{ real 0x3f800000; real 0xbf000000; real 0x7e967699; } | seed '(F500.420,F470.460,2F480.440)' 0x02

# run: a byte (1: reference by sex and birth years; the buffer sizes in the other bits),
# then the pedigree, the ancestors and the reference file, separated by zero bytes. The
# files are those a golden dialogue names, and its third answer says which dialogue.
answer() {  # the k-th non-empty answer of a dialogue, without quotes and trailing blanks
  { grep -av '^[[:space:]]*$' "$1" || true; } | tr -d '\000' | sed -n "${2}p" | tr -d "'\"" | sed 's/^[[:space:]]*//; s/[[:space:]].*//'
}
for dir in "$golden"/*/; do
  [ -f "$dir/stdin" ] || continue
  name=$(basename "$dir")
  ped=$(answer "$dir/stdin" 1)
  anc=$(answer "$dir/stdin" 2)
  ref=$(answer "$dir/stdin" 3)
  mode=0
  [ "$ref" = no ] && mode=1
  for bits in 0x0c 0x30 0x02; do
    {
      le $((mode | bits)) 1
      [ -n "$ped" ] && [ -f "$dir/files/$ped" ] && cat "$dir/files/$ped"
      printf '\x00'
      [ -n "$anc" ] && [ -f "$dir/files/$anc" ] && cat "$dir/files/$anc"
      printf '\x00'
      [ $mode = 0 ] && [ -n "$ref" ] && [ -f "$dir/files/$ref" ] && cat "$dir/files/$ref"
      true
    } >"$out/fuzz_run/$name-$bits"
  done
done
echo "seeds: $(ls "$out/fuzz_read_free" | wc -l) read_free, $(ls "$out/fuzz_write_fixed" | wc -l) write_fixed, $(ls "$out/fuzz_run" | wc -l) run"
