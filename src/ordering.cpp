/*
 * Builds ORD so that each animal comes after its known parents, and sets NGEN to its depth.
 * Founders come first with depth 0. Each later pass scans identifiers in order and places an
 * animal once both parents have a depth, so a parent placed earlier in the same pass already
 * counts. Animals still unplaced after the passes are counted, the first 99 are listed, and all of
 * them are appended as founders.
 */
#include "ordering.h"

#include "fixed_writer.h"
#include "stop.h"

namespace {

const Layout kErrorCount = parse_layout("(\" Errors in pedigree file : \",I8)");
const Layout kErrorLine = parse_layout("(3I10)");

constexpr int kMaxPasses = 51;
constexpr int64_t kListedReleases = 99;

}  // namespace

void order_pedigree(Run& r) {
  Trace t("order_pedigree");
  const int64_t n = r.NANIM;
  int64_t nsort = 0;
  for (int64_t i = 1; i <= n; ++i) {
    if (r.PRC(i) == 0 && r.MRC(i) == 0) {
      r.ORD(++nsort) = static_cast<int32_t>(i);
      r.NGEN(i) = 0;
    } else {
      r.NGEN(i) = -1;
    }
  }
  for (int pass = 1; pass <= kMaxPasses && nsort < n; ++pass) {
    int64_t before = nsort;
    for (int64_t i = 1; i <= n; ++i) {
      if (r.NGEN(i) >= 0) continue;
      int32_t s = r.PRC(i), d = r.MRC(i);
      int32_t gs = s == 0 ? 0 : r.NGEN(s);
      int32_t gd = d == 0 ? 0 : r.NGEN(d);
      if (gs < 0 || gd < 0) continue;  // a parent not placed yet
      // An unknown parent counts as depth 0: a sire of depth 2 and an unknown dam give depth 3.
      int32_t depth = (gs > gd ? gs : gd) + 1;
      r.NGEN(i) = static_cast<int16_t>(depth < kMaxDepth ? depth : kMaxDepth);
      r.ORD(++nsort) = static_cast<int32_t>(i);
    }
    if (nsort == before) break;  // a pass that places none leaves every later pass idle
  }
  if (nsort == n) return;
  write_fixed(r.io.out, kErrorCount, {fv_int(n - nsort)});
  int64_t released = 0;
  for (int64_t i = 1; i <= n; ++i) {
    if (r.NGEN(i) >= 0) continue;
    if (++released <= kListedReleases) write_fixed(r.io.out, kErrorLine, {fv_int(i), fv_int(r.PRC(i)), fv_int(r.MRC(i))});
    r.PRC(i) = 0;
    r.MRC(i) = 0;
    r.NGEN(i) = 0;
    r.ORD(++nsort) = static_cast<int32_t>(i);
  }
}
