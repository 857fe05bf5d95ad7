# The share of each listed ancestor in the genes of the reference population, in per cent,
# by name and the largest first (in column order among equals), from the report of the run
# and the main result file as by-name.awk names it:
#
#     awk -f recipes/shares.awk report.txt results.tsv > shares.tsv
#
# The output is tab-separated, a header line `ancestor`, `percent`, then one line per column.
# A share is the column's sum over the size of the reference population, the number on the
# report's line `Size of reference population` (members without a result line carry none
# of the ancestors' genes).
#
# Precision: the result file holds each value rounded to 4 decimals, within 0.00005 of the
# value computed; summed over at most as many lines as the reference population has members
# that makes at most 0.005 percentage points, and the share's own rounding to 3 decimals
# adds 0.0005. A printed share is therefore within 0.006 points of the exact one: its third
# decimal may be off.

BEGIN {
  if (ARGC != 3) {
    print "usage: awk -f shares.awk report.txt results.tsv > shares.tsv" > "/dev/stderr"
    stopped = 1; exit 1
  }
}

function fail(text) {
  print "shares.awk: " text > "/dev/stderr"
  stopped = 1; exit 1
}

FILENAME == ARGV[1] { if (/Size of reference population/) size = $NF; next }

FNR == 1 {
  if (size == "") fail(ARGV[1] " has no line `Size of reference population`: the run stopped before it")
  if (size + 0 <= 0) fail("the reference population of " ARGV[1] " is empty")
  columns = split($0, ancestor, "\t")
  if (columns < 3 || ancestor[1] != "animal" || ancestor[2] != "joint")
    fail(FILENAME " is not a table of by-name.awk with ancestor columns")
  next
}

{
  if (split($0, value, "\t") != columns) fail(FILENAME " line " FNR ": not " columns " values")
  if (value[2] !~ /\./) fail(FILENAME " line " FNR ": a value without decimals: the _ngen file?")
  for (j = 3; j <= columns; j++) sum[j] += value[j]
}

END {
  if (stopped) exit 1
  if (columns == 0) fail(ARGV[2] " is empty")
  # Insertion sort, the largest first; among equal shares the earlier column first.
  for (j = 3; j <= columns; j++) {
    share = 100 * sum[j] / size
    for (i = j - 3; i > 0 && shares[i] < share; i--) { shares[i + 1] = shares[i]; names[i + 1] = names[i] }
    shares[i + 1] = share; names[i + 1] = ancestor[j]
  }
  print "ancestor\tpercent"
  for (i = 1; i <= columns - 2; i++) printf "%s\t%.3f\n", names[i], shares[i]
}
