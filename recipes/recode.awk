# Numbers the animals of a herdbook export 1 to N in file order and writes, in the current
# folder, the pedigree file that ancestry reads (pedigree.txt) and the key from the numbers
# back to the names (key.txt, `number name` a line). The export is read twice, the first
# time to check it and number its animals, the second to write:
#
#     awk -f recipes/recode.awk EXPORT EXPORT        (the same file twice)
#
# The export is taken as it comes: one record a line, `animal sire dam` and optionally birth
# year and sex after them (any later field is dropped). The values are separated by commas,
# semicolons, tabs or blanks: the first line that holds a value decides, a tab over a
# semicolon over a comma over blanks, and blanks around a value are dropped. A UTF-8
# byte-order mark and CR LF line ends are dropped, lines without a value skipped. The first
# line with a value is a header, never an animal, when its first four values hold no digit,
# its sire and dam are not unknown-parent codes, and none of its first three values is an
# animal or a parent anywhere else in the export.
#
# Every parent that has no record of its own gets a founder record after the others, in the
# order of its first appearance. When any record carries a birth year, every record of
# pedigree.txt holds `id sire dam year sex`, an unknown year or sex written 0 (a founder
# record is then `id 0 0 0 0`, never in a reference chosen by sex and birth years).
#
# An animal listed twice, a record with fewer than three values, one without an animal name
# and an animal that is its own parent are reported with their lines; the status is then 1
# and neither pedigree.txt nor key.txt is left in the folder, not even from an earlier run.
# Both are written under temporary names and renamed only once they are complete.

BEGIN {
  # Codes of an unknown parent besides the empty field: add another here, as unknown["-"].
  unknown[""]; unknown["0"]; unknown["NA"]
  # Sex letters and their codes (numeric codes pass as they are): add another here.
  sexcode["M"] = 1; sexcode["F"] = 2

  pedpart = "pedigree.txt.part"; keypart = "key.txt.part"
  # The files written here must not be the export: a failure removes them.
  for (i = 1; i < ARGC; i++)
    if (system("for f in pedigree.txt key.txt " pedpart " " keypart "; do [ ! \"$f\" -ef " \
               quoted(ARGV[i]) " ] || exit 1; done")) {
      print "recode.awk: " ARGV[i] " is a file that this recoding writes: rename the export" \
        > "/dev/stderr"
      stopped = 1; exit 1
    }
  if (ARGC != 3) give_up("usage: awk -f recode.awk EXPORT EXPORT    (the same file twice)")
  for (i = 1; i <= 2; i++) {
    if ((getline junk < ARGV[i]) < 0) give_up(ARGV[i] " cannot be read")
    close(ARGV[i])
  }
}

function quoted(s) { gsub(/'/, "'\\''", s); return "'" s "'" }

# Splits the current line into f[1..n] and returns n, or 0 for a line without a value.
function fields(   n, i) {
  if (sep == "") {
    if ($0 !~ /[^ \t]/) return 0
    sep = index($0, "\t") ? "\t" : index($0, ";") ? ";" : index($0, ",") ? "," : " "
  }
  n = split($0, f, sep)
  if (sep != " " && $0 ~ /[ \t]/)
    for (i = 1; i <= n; i++) gsub(/^[ \t]+|[ \t]+$/, "", f[i])
  for (i = 1; i <= n; i++) if (f[i] != "") return n
  return 0
}

function fault(text) {
  print "recode.awk: " FILENAME " line " FNR ": " text > "/dev/stderr"
  faults++
}

function give_up(text) {
  if (text != "") print "recode.awk: " text > "/dev/stderr"
  close(pedpart); close(keypart)
  system("rm -f pedigree.txt key.txt " pedpart " " keypart)
  print "recode.awk: nothing written (no pedigree.txt, no key.txt)" > "/dev/stderr"
  stopped = 1; exit 1
}

function changed() {
  give_up(FILENAME " changed between its two readings, or two different files were given" \
          ": give the same export twice")
}

# The number of a parent; one without a record of its own is given the next free one.
# (Large arrays are slow in mawk: the parent is looked up once.)
function number(x,   k) {
  if (x in unknown) return 0
  if ((k = idx[x]) == "") { idx[x] = k = ++records; founder[++founders] = x }
  return k - head
}

function unknown_as_0(x) { return x in unknown ? 0 : x }

FNR == 1 {
  if (++pass == 2) {
    if (faults) give_up(faults " fault" (faults > 1 ? "s" : "") " in " FILENAME)
    if (!head && width1 > width) width = width1
    if (records - head == 0) give_up(FILENAME " holds no animal")
    read1 = records
  }
  sub(/^\357\273\277/, "")
}
{ sub(/\r$/, "") }

pass == 1 {
  if (!(nf = fields())) next
  line[++records] = FNR
  if (nf < 3) { fault("fewer than three values (animal, sire, dam): " $0); next }
  a = f[1]; s = f[2]; d = f[3]
  if (a in unknown) { fault("no animal name in the first value: " $0); next }
  if (a in idx) { fault(a " is listed twice (first on line " line[idx[a]] ")"); next }
  idx[a] = records
  if (a == s || a == d) fault(a " is its own parent")
  if (records == 1) {
    width1 = nf
    head = f[1] !~ /[0-9]/ && f[2] !~ /[0-9]/ && f[3] !~ /[0-9]/ && (nf < 4 || f[4] !~ /[0-9]/) &&
           !(s in unknown) && !(d in unknown)
    head1 = a; head2 = s; head3 = d
  } else {
    if (nf > width) width = nf
    if (head && (a == head2 || a == head3 || s == head1 || s == head2 || s == head3 ||
                 d == head1 || d == head2 || d == head3))
      head = 0
  }
  next
}

pass == 2 {
  if (!(nf = fields())) next
  if (++read2 == 1 && head) next
  a = f[1]
  if (nf < 3 || idx[a] != read2) changed()
  k = read2 - head
  print k, a > keypart
  out = k " " number(f[2]) " " number(f[3])
  if (width >= 4) out = out " " unknown_as_0(f[4]) " " (f[5] in sexcode ? sexcode[f[5]] : unknown_as_0(f[5]))
  print out > pedpart
}

END {
  if (stopped) exit 1
  if (pass == 0) give_up(ARGV[1] " holds no animal")
  if (pass == 1) {
    if (faults) give_up(faults " fault" (faults > 1 ? "s" : "") " in " ARGV[1])
    changed()
  }
  if (read2 != read1) changed()
  for (j = 1; j <= founders; j++) {
    k = idx[founder[j]] - head
    print k, founder[j] > keypart
    print k " 0 0" (width >= 4 ? " 0 0" : "") > pedpart
  }
  if (close(pedpart) || close(keypart)) give_up("pedigree.txt or key.txt could not be written")
  if (system("mv -f " pedpart " pedigree.txt && mv -f " keypart " key.txt"))
    give_up("pedigree.txt or key.txt could not be put in place")
}
