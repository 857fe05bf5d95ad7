// What the joint propagation found: the statistic lines and the progeny links.
#pragma once
#include "run.h"

// The percentage of the reference population's genes explained, the reference animals
// reached and the meioses: three report lines.
void joint_statistics(Run& r);

// NBGEN: for each contributing animal, its links to contributing progeny (one per parent
// role); then the line with their total.
void count_progeny_links(Run& r);
