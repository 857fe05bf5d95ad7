// The three result files, written when an output name was given.
#pragma once
#include "run.h"

// The output name without its trailing blanks, followed directly by the suffix, into a
// 128-character buffer; a name that leaves no room is a fatal failure.
void suffixed_name(TextBuffer& out, const TextBuffer& sts, const char* suffix);

// The "_nodes" file: every animal with links to contributing progeny, and their number.
// First all three result files are checked; each is written as a temporary file.
void write_nodes_file(Run& r);

// The main result file (identifier, joint value, contribution of each of the first NLOOP
// ancestors) and the "_ngen" file (the generation distances), for every reference animal
// whose stored joint value is above 0; then the three replace the earlier result files.
void write_result_files(Run& r);
