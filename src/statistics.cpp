#include "statistics.h"

#include <cstdint>

#include "free_writer.h"
#include "stop.h"

void joint_statistics(Run& r) {
  Trace t("joint_statistics");
  double sum = 0;
  int32_t ndesc = 0;
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    if ((r.POP(i) & 1) == 0) continue;
    sum += r.PROB(i);
    if (r.PROB(i) > 0) ++ndesc;
  }
  // An empty reference population gives 0/0: written as NaN, as the line rules say.
  double percentage = (sum * 100) / static_cast<double>(r.NREF);
  Sink& out = r.io.out;
  write_free(out, {free_text("Percentage of genes explained by the "), free_i8(r.NANC), free_text(" ancestors: "),
                   free_r8(percentage)});
  write_free(out, {free_text("Number of descendants with non zero contributions: "), free_i4(ndesc)});
  write_free(out, {free_text("Total number of meioses : "), free_i4(r.NMEIO)});
}

void count_progeny_links(Run& r) {
  Trace t("count_progeny_links");
  for (int64_t i = 1; i <= r.NANIM; ++i) r.NBGEN(i) = 0;
  for (int64_t j = r.NANIM; j >= 1; --j) {
    int32_t i = r.ORD(j);
    if (!(r.PROB(i) > 0)) continue;
    int32_t s = r.PRC(i), d = r.MRC(i);
    // A count held at the largest 4-byte integer rather than overflowing: only a parent of
    // over 2^30 progeny in both roles could reach it.
    if (s != 0 && r.PROB(s) > 0 && r.NBGEN(s) < INT32_MAX) ++r.NBGEN(s);
    if (d != 0 && r.PROB(d) > 0 && r.NBGEN(d) < INT32_MAX) ++r.NBGEN(d);
  }
  int64_t total = 0;  // up to twice NANIM: beyond a 4-byte integer on the largest pedigrees
  for (int64_t i = 1; i <= r.NANIM; ++i) total += r.NBGEN(i);
  write_free(r.io.out, {free_text("Number of cumulated independent generations: "), free_i4(total)});
}
