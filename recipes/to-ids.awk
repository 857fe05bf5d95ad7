# Turns a list of animal names, one a line, into the numbers of the key that recode.awk
# wrote, for the ancestors file or the reference file of a run:
#
#     awk -f recipes/to-ids.awk key.txt NAMES > IDS
#
# A UTF-8 byte-order mark, a CR at the line end and blanks around a name are dropped, lines
# without a name are skipped. Every name that is not in the key is reported with its line,
# and the status is then 1; so is it for a list without a name.

BEGIN {
  if (ARGC != 3) {
    print "usage: awk -f to-ids.awk key.txt NAMES > IDS" > "/dev/stderr"
    stopped = 1; exit 1
  }
}

# key.txt: `number name`, the name being the rest of the line.
FILENAME == ARGV[1] { id[substr($0, index($0, " ") + 1)] = $1; next }

{
  if (FNR == 1) sub(/^\357\273\277/, "")
  sub(/\r$/, ""); gsub(/^[ \t]+|[ \t]+$/, "")
  if ($0 == "") next
  names++
  if ($0 in id) print id[$0]
  else { print "to-ids.awk: " FILENAME " line " FNR ": " $0 " is not in " ARGV[1] > "/dev/stderr"; missing++ }
}

END {
  if (stopped) exit 1
  if (!names) { print "to-ids.awk: " ARGV[2] " holds no name" > "/dev/stderr"; exit 1 }
  if (missing) {
    print "to-ids.awk: " missing " of the " names " names of " ARGV[2] " not in " ARGV[1] > "/dev/stderr"
    exit 1
  }
}
