#include "propagation.h"

#include "stop.h"

namespace {

constexpr int64_t kAhead = 64;  // positions between a prefetch and its use

}  // namespace

void propagate(Run& r, bool count_meioses) {
  const int64_t n = r.NANIM;
  int64_t meioses = 0;
  const int32_t* ord = r.ORD.data.get();
  const int32_t* prc = r.PRC.data.get();
  const int32_t* mrc = r.MRC.data.get();
  const double* prob = r.PROB.data.get();
  for (int64_t j = 1; j <= n; ++j) {
    // The parents' values are scattered over the pedigree: ask for them ahead of time.
    if (j + 2 * kAhead <= n) {
      int32_t far = ord[j + 2 * kAhead - 1];
      __builtin_prefetch(prc + far - 1);
      __builtin_prefetch(mrc + far - 1);
    }
    if (j + kAhead <= n) {
      int32_t near = ord[j + kAhead - 1];
      int32_t ps = prc[near - 1], pd = mrc[near - 1];
      if (ps != 0) __builtin_prefetch(prob + ps - 1);
      if (pd != 0) __builtin_prefetch(prob + pd - 1);
    }
    int32_t i = r.ORD(j);
    if (r.PROB(i) == 1.0) continue;
    int32_t g = 0;
    double p = r.PROB(i);
    int32_t s = r.PRC(i);
    if (s != 0 && r.PROB(s) > 0) {
      p = p + half_share(r.PROB(s));
      ++meioses;
      g = r.NGEN(s) + 1;
    }
    int32_t d = r.MRC(i);
    if (d != 0 && r.PROB(d) > 0) {
      p = p + half_share(r.PROB(d));
      ++meioses;
      if (r.NGEN(d) + 1 >= g) g = r.NGEN(d) + 1;
    }
    r.PROB(i) = p;
    // A line whose values stay 1.0 (sire and dam the same contributing animal) can run
    // deeper than 2 bytes hold; like the depths of the ordering, it stops at 32767.
    r.NGEN(i) = static_cast<int16_t>(g < kMaxDepth ? g : kMaxDepth);
  }
  if (count_meioses) r.NMEIO += meioses;
}

void joint_pass(Run& r) {
  Trace t("joint_pass");
  for (int64_t i = 1; i <= r.NANIM; ++i) r.PROB(i) = 0;
  for (int64_t k = 1; k <= r.NANC; ++k) r.PROB(r.LIST(k)) = 1.0;
  for (int64_t i = 1; i <= r.NANIM; ++i) r.NGEN(i) = -1;
  for (int64_t k = 1; k <= r.NANC; ++k) r.NGEN(r.LIST(k)) = 0;
  r.NMEIO = 0;
  propagate(r, true);
}
