// The file of contributing ancestors: one identifier per record, read twice.
#pragma once
#include "run.h"

// First reading: counts the identifiers into NANC; one above NANIM (stop code 13) or below 1
// (code 13 too) stops the run. Writes the count line.
void count_ancestors(Run& r);

// Second reading: LIST(1) to LIST(NANC) in the order of the file.
void load_ancestors(Run& r);

// The record for a listed identifier that names no animal: above NANIM, or below 1.
void write_invalid_id(Run& r, int64_t id);
