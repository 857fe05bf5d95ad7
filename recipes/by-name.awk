# Gives a result file of ancestry the names of the recoding: a tab-separated table with a
# header line, each animal's name in place of its number, and the values as the result
# file prints them.
#
#     awk -f recipes/by-name.awk key.txt ancestors.txt results > results.tsv
#
# For the main file and for `_ngen` the header is `animal`, `joint`, then the name of each
# column's ancestor (the k-th non-empty line of the ancestors file, the first 500); for
# `_nodes` (a name that ends so) it is `animal`, `links`. The result file is read by its
# fixed columns: a line whose length does not fit the number of ancestors, or a number
# without a name in the key, means that key.txt or ancestors.txt is not the run's, and
# stops with status 1.

BEGIN {
  if (ARGC != 4) {
    print "usage: awk -f by-name.awk key.txt ancestors.txt RESULTS > RESULTS.tsv" > "/dev/stderr"
    stopped = 1; exit 1
  }
  file = ARGV[3]
  width = file ~ /_nodes$/ ? 0 : file ~ /_ngen$/ ? 6 : 7
}

function fail(text) {
  print "by-name.awk: " text > "/dev/stderr"
  stopped = 1; exit 1
}

function trimmed(s) { gsub(/ /, "", s); return s }

function named(id) {
  if (!(id in name)) fail(FILENAME " line " FNR ": " id " is not in " ARGV[1])
  return name[id]
}

# The header line, and the columns and the length of every line of the result file.
function header(   j, text) {
  columns = width ? k : 0
  size = 18 + width * columns
  if (width == 0) text = "animal\tlinks"
  else {
    text = "animal\tjoint"
    for (j = 1; j <= k; j++) {
      if (!(anc[j] in name)) fail("the ancestor " anc[j] " of " ARGV[2] " is not in " ARGV[1])
      text = text "\t" name[anc[j]]
    }
  }
  print text
  headed = 1
}

# key.txt: `number name`, the name being the rest of the line.
FILENAME == ARGV[1] { name[$1] = substr($0, index($0, " ") + 1); next }
FILENAME == ARGV[2] { if (NF && k < 500) anc[++k] = $1; next }

{
  if (!headed) header()
  if (length($0) != size)
    fail(FILENAME " line " FNR ": " length($0) " characters, where " k " ancestors make " size \
         ": do " ARGV[1] " and " ARGV[2] " belong to this run?")
  out = named(trimmed(substr($0, 1, 10))) "\t" trimmed(substr($0, 11, 8))
  for (j = 0; j < columns; j++) out = out "\t" trimmed(substr($0, 19 + width * j, width))
  print out
}

END {
  if (stopped) exit 1
  if (!headed) header()
}
