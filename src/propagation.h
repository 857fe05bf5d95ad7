// Propagation of gene contributions down the processing order.
#pragma once
#include "run.h"

// One walk over ORD: every animal that does not hold exactly 1.0 when its turn comes gets
// half the PROB of each known parent with PROB above 0 (the sire's first), and NGEN 1 + the
// larger NGEN of those parents, or 0. With count_meioses, each such share adds 1 to NMEIO.
// Expects PROB 1.0 and NGEN 0 for the source ancestors, PROB 0 for every other animal.
void propagate(Run& r, bool count_meioses);

// All listed ancestors together: reads LIST, makes each a source ancestor and propagates
// with the meiosis count.
void joint_pass(Run& r);
