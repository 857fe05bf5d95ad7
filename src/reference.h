// The reference population: the animals whose genes the run traces to the listed ancestors.
#pragma once
#include "run.h"

// Marks the members in POP, from the file STREF or, when STREF is "no", by sex and birth
// years among the animals with both parents known; NREF counts each member once. Writes
// the size line; an identifier that names no animal stops the run with code 12.
void select_reference(Run& r);
