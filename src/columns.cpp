#include "columns.h"

#include <cfloat>
#include <cmath>

#include "propagation.h"
#include "stop.h"

float narrow(double p) {
  double a = std::fabs(p);
  if (a >= FLT_MIN) return static_cast<float>(p);
  // Below 2^-126 only the values that round up to 2^-126 at 24 bits survive; the tie at
  // 2^-126 (1 - 2^-25) goes to 2^-126, whose last bit is even.
  if (a >= 0x1.ffffffp-127) return std::copysign(FLT_MIN, static_cast<float>(p));
  return 0.0f;
}

void store_column(Run& r, int64_t k) {
  float* pu = r.PROBU.column(k);
  int16_t* gu = r.NGENU.column(k);
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    pu[i - 1] = narrow(r.PROB(i));
    gu[i - 1] = r.NGEN(i);
  }
}

void per_ancestor_passes(Run& r) {
  Trace t("per_ancestor_passes");
  r.NLOOP = r.NANC > kMaxAncestorColumns ? kMaxAncestorColumns : r.NANC;
  for (int64_t k = 1; k <= r.NLOOP; ++k) {
    for (int64_t i = 1; i <= r.NANIM; ++i) r.PROB(i) = 0;
    int32_t a = r.LIST(k);
    r.PROB(a) = 1.0;
    for (int64_t i = 1; i <= r.NANIM; ++i) r.NGEN(i) = -1;
    r.NGEN(a) = 0;
    propagate(r, false);
    store_column(r, k);
  }
}
