// The run-wide arrays: the memory estimate, then one allocation of each, for the whole run.
#pragma once
#include <cstdint>

#include "run.h"

// (6 x NANC + 28) x NANIM / 1,074,000,000 + 1, saturated at the largest 8-byte integer.
int64_t memory_estimate(int64_t nanim, int64_t nanc);

// Writes the estimate line, then allocates every array with its final bounds; the two
// matrices get the columns 0 to NLOOP that the run uses.
void allocate_arrays(Run& r);
