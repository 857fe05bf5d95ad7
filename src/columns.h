// The result matrices: column 0 from the joint propagation, one column per ancestor alone.
#pragma once
#include <cstdint>

#include "run.h"

constexpr int kLanes = 4;  // ancestors propagated together in one walk of the order

// PROB narrowed to a 4-byte real: rounded to 24 significant bits (ties to even), and 0
// below the smallest normal 4-byte real.
float narrow(double p);

// Once the joint pass has run: KEPT, the reference animals whose narrowed joint value is
// above 0 (none when no result file is written, as nothing reads the columns then), and
// the memory for their rows and for the per-ancestor passes, taken here for the whole run.
void keep_result_rows(Run& r);

// The two matrices with `rows` rows of columns 0 to min(NANC, 500), KEPT with room for
// `rows` animals, and the working memory of the per-ancestor passes when they have rows to
// fill; in this order, so that the largest block is the first to fail.
void allocate_result_rows(Run& r, int64_t rows);

// PROBU(., k) and NGENU(., k) of every kept row from PROB and NGEN.
void store_column(Run& r, int64_t k);

// Sets NLOOP to the smaller of NANC and 500 and fills columns 1 to NLOOP of the kept rows:
// each listed ancestor propagated alone, kLanes ancestors per walk, each walk visiting only
// the positions that descend from its ancestors. Every value is the literal pass's.
void per_ancestor_passes(Run& r);

// The same columns by the literal passes: for k = 1 to NLOOP, a full reset, one walk of the
// whole order with LIST(k) as the only source, and store_column(k). The reference that the
// faster passes are checked against.
void literal_per_ancestor_passes(Run& r);
