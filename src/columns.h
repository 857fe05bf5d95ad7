// The result matrices: column 0 from the joint propagation, one column per ancestor alone.
#pragma once
#include <cstdint>

#include "run.h"

// PROB narrowed to a 4-byte real: rounded to 24 significant bits (ties to even), and 0
// below the smallest normal 4-byte real.
float narrow(double p);

// PROBU(., k) and NGENU(., k) from PROB and NGEN.
void store_column(Run& r, int64_t k);

// Sets NLOOP to the smaller of NANC and 500, and for k = 1 to NLOOP propagates LIST(k)
// alone and stores column k.
void per_ancestor_passes(Run& r);
