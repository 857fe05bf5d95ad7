// Propagation of gene contributions down the processing order.
#pragma once
#include <cfloat>

#include "run.h"

// Half a contribution; a result below the smallest normal 8-byte real is 0, as the run's
// floating-point mode makes it, whatever mode the caller runs in.
inline double half_share(double p) {
  double h = 0.5 * p;
  return h < DBL_MIN ? 0.0 : h;
}

// One walk over ORD: every animal that does not hold exactly 1.0 when its turn comes gets
// half the PROB of each known parent with PROB above 0 (the sire's first), and NGEN 1 + the
// larger NGEN of those parents, or 0. With count_meioses, each such share adds 1 to NMEIO.
// Expects PROB 1.0 and NGEN 0 for the source ancestors, PROB 0 for every other animal.
void propagate(Run& r, bool count_meioses);

// All listed ancestors together: makes each animal of LIST (as load_ancestors filled it) a
// source ancestor and propagates with the meiosis count.
void joint_pass(Run& r);
