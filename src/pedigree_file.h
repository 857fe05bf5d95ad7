// The pedigree file: one record per animal, in identifier order, read twice.
#pragma once
#include "run.h"

// First reading: counts the records into NANIM, checking that the k-th describes animal k
// (stop code 10), and writes the count line.
void count_pedigree(Run& r);
// The check of the k-th record, whose identifier the open file has just given: the sequence
// (stop code 10), then the bound of the 4-byte identifiers (a fatal failure).
void check_record(Run& r, int64_t k, int64_t id);

// Second reading: sire and dam of every animal, and birth year and sex in the criteria
// mode (2-byte values: one outside their range is a fatal failure, never stored as another);
// an identifier outside 1 to NANIM stops the run with code 11, and a file that no longer
// lists the animals in order (it changed since the count) with code 10.
void load_pedigree(Run& r);
