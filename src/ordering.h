// The processing order: every known parent before its progeny.
#pragma once
#include "run.h"

// Founders first, then at most 51 passes placing every animal whose known parents are
// placed; the animals left are reported, lose both parents and are appended as founders.
void order_pedigree(Run& r);
