#include "columns.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arrays.h"
#include "propagation.h"
#include "stop.h"

// Working memory of the per-ancestor passes. Only the animals that a result row descends
// from (the kept animals and their ancestors) matter to the columns; `at` numbers them 1 to
// `count` in the order of ORD, and the arrays after it are indexed by that number.
struct LaneWork {
  Array<int32_t> at;        // each animal's number, 0 for an animal that no result row descends from
  int64_t count = 0;
  Block<uint32_t> first;    // the progeny of q: child[first[q]] to child[first[q + 1] - 1]
  Block<int32_t> child;     // progeny numbers, one per parent role
  Block<double> value;      // kLanes contributions per number, written by the first share of a walk
  Block<int16_t> gen;       // kLanes generation numbers per number, likewise
  Block<uint64_t> pending;  // one bit per number: reached in this walk, turn not yet come
  Block<int32_t> row;       // the result row of a number, or 0
};

void FreeLaneWork::operator()(LaneWork* w) const {
  w->~LaneWork();
  std::free(w);  // from allocate_block
}

float narrow(double p) {
  double a = std::fabs(p);
  if (a >= FLT_MIN) return static_cast<float>(p);
  // Below 2^-126 only the values that round up to 2^-126 at 24 bits survive; the tie at
  // 2^-126 (1 - 2^-25) goes to 2^-126, whose last bit is even.
  if (a >= 0x1.ffffffp-127) return std::copysign(FLT_MIN, static_cast<float>(p));
  return 0.0f;
}

namespace {

int64_t loop_count(const Run& r) { return r.NANC > kMaxAncestorColumns ? kMaxAncestorColumns : r.NANC; }

bool kept(Run& r, int64_t i) { return (r.POP(i) & 1) != 0 && narrow(r.PROB(i)) > 0; }

// Numbers the animals that a result row descends from, in the order of ORD, and links each
// to those of its progeny that are numbered too: the others lead to no result row.
void number_lineage(Run& r) {
  LaneWork& w = *r.lanes;
  const int64_t n = r.NANIM;
  for (int64_t i = 1; i <= n; ++i) w.at(i) = 0;
  for (int64_t k = 1; k <= r.KEPT.size; ++k) w.at(r.KEPT(k)) = 1;
  for (int64_t j = n; j >= 1; --j) {  // progeny before their parents
    int32_t i = r.ORD(j);
    if (w.at(i) == 0) continue;
    if (r.PRC(i) != 0) w.at(r.PRC(i)) = 1;
    if (r.MRC(i) != 0) w.at(r.MRC(i)) = 1;
  }
  int32_t count = 0;
  for (int64_t j = 1; j <= n; ++j)
    if (w.at(r.ORD(j)) != 0) w.at(r.ORD(j)) = ++count;
  w.count = count;
  // Counted at first[q + 2], summed, then filled through first[q + 1]: first[q] ends as the
  // start of q's progeny and first[q + 1] as their end.
  uint32_t* first = w.first.get();
  std::memset(first, 0, sizeof(uint32_t) * static_cast<size_t>(count + 3));
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t j = 1; j <= n; ++j) {
      int32_t i = r.ORD(j), q = w.at(i);
      if (q == 0) continue;
      for (int32_t p : {r.PRC(i), r.MRC(i)}) {
        if (p == 0) continue;
        if (pass == 0)
          ++first[w.at(p) + 2];
        else
          w.child[first[w.at(p) + 1]++] = q;
      }
    }
    if (pass == 0)
      for (int64_t q = 2; q <= count + 2; ++q) first[q] += first[q - 1];
  }
  std::memset(w.row.get(), 0, sizeof(int32_t) * static_cast<size_t>(count + 1));
  for (int64_t k = 1; k <= r.KEPT.size; ++k) w.row[w.at(r.KEPT(k))] = static_cast<int32_t>(k);
  std::memset(w.pending.get(), 0, sizeof(uint64_t) * static_cast<size_t>(count / 64 + 1));
}

// Whether a position holds a share to hand on in any lane: kLanes compares, unrolled.
bool hands_on(const double* v) {
  for (int l = 0; l < kLanes; ++l)
    if (v[l] > 0) return true;
  return false;
}

struct Lane {
  int32_t q;    // the number of its source ancestor
  int64_t col;  // its column k
};

// One walk for up to kLanes ancestors (sorted by number). It visits, in the order of ORD,
// only the animals that a share reaches, and each of them hands its shares on to its
// progeny; every other animal holds 0 at generation 0 in every lane, as in the literal
// pass. Each lane's values are the literal pass's, bit for bit, because:
// - a progeny has two shares at most, one per parent role, each handed on at its parent's
//   turn, which comes before the progeny's;
// - (0 + a) + b == b + a exactly, so in whichever order the shares come, the value is the
//   literal pass's (0 + half the sire's value) + half the dam's;
// - the generation is a maximum (1 + the larger of the parents' that hand on a share), so
//   the order of the shares does not matter to it either;
// - the halves flush to zero below the smallest normal double exactly as in the literal
//   pass (half_share), and a parent at 0 hands on nothing there as here;
// - a source keeps 1.0 at generation 0: no other animal holds 1.0 before its turn.
void walk_lanes(Run& r, const Lane* lanes, int nl) {
  LaneWork& w = *r.lanes;
  const uint32_t* first = w.first.get();
  const int32_t* child = w.child.get();
  double* val = w.value.get();
  int16_t* gen = w.gen.get();
  uint64_t* pending = w.pending.get();
  const int32_t* row = w.row.get();
  const int64_t cols = r.PROBU.cols;
  auto reach = [&](int64_t q) {  // the first share of a walk: start from 0 in every lane
    pending[q >> 6] |= uint64_t{1} << (q & 63);
    std::memset(val + q * kLanes, 0, sizeof(double) * kLanes);
    std::memset(gen + q * kLanes, 0, sizeof(int16_t) * kLanes);
  };
  auto reached = [&](int64_t q) { return ((pending[q >> 6] >> (q & 63)) & 1) != 0; };

  for (int l = 0; l < nl; ++l)
    if (!reached(lanes[l].q)) reach(lanes[l].q);  // once for an ancestor listed twice
  int next = 0;  // the next source lane to reach
  for (int64_t word = lanes[0].q >> 6; word <= (w.count >> 6); ++word) {
    // Progeny come later in the order: a share may set a later bit of this very word.
    while (pending[word] != 0) {
      int64_t j = word * 64 + __builtin_ctzll(pending[word]);
      pending[word] &= pending[word] - 1;
      double* v = val + j * kLanes;
      int16_t* g = gen + j * kLanes;
      while (next < nl && lanes[next].q == j) {
        v[next] = 1.0;
        g[next] = 0;
        ++next;
      }
      if (row[j] != 0) {
        float* pu = r.PROBU.data.get() + (row[j] - 1) * cols;
        int16_t* gu = r.NGENU.data.get() + (row[j] - 1) * cols;
        for (int l = 0; l < nl; ++l) {
          pu[lanes[l].col] = narrow(v[l]);
          gu[lanes[l].col] = g[l];
        }
      }
      if (!hands_on(v)) continue;
      for (uint32_t e = first[j]; e < first[j + 1]; ++e) {
        int64_t c = child[e];
        if (!reached(c)) reach(c);
        double* cv = val + c * kLanes;
        int16_t* cg = gen + c * kLanes;
        for (int l = 0; l < kLanes; ++l) {
          if (!(v[l] > 0)) continue;
          cv[l] = cv[l] + half_share(v[l]);
          int32_t ng = g[l] + 1;
          if (ng > cg[l]) cg[l] = static_cast<int16_t>(ng < kMaxDepth ? ng : kMaxDepth);
        }
      }
    }
  }
}

}  // namespace

void allocate_result_rows(Run& r, int64_t rows) {
  const int64_t cols = loop_count(r) + 1;
  // The matrices first: memory that cannot be had for them fails at once, before KEPT (a
  // column's worth) has been mapped for nothing.
  allocate(r.PROBU.data, static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols), "PROBU");
  allocate(r.NGENU.data, static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols), "NGENU");
  allocate(r.KEPT, rows, "KEPT");
  r.PROBU.rows = r.NGENU.rows = rows;
  r.PROBU.cols = r.NGENU.cols = cols;
  if (rows == 0 || cols == 1) return;
  // Sized for every animal; only the numbered ones are touched.
  r.lanes.reset(new (allocate_block(1, sizeof(LaneWork), "lane work")) LaneWork);
  LaneWork& w = *r.lanes;
  const uint64_t n = static_cast<uint64_t>(r.NANIM);
  uint64_t links = 0;  // one per known parent: at most 2 x NANIM, below 2^32
  for (int64_t i = 1; i <= r.NANIM; ++i) links += (r.PRC(i) != 0) + (r.MRC(i) != 0);
  allocate(w.at, r.NANIM, "lineage numbers");
  allocate(w.first, n + 3, "progeny by number");
  allocate(w.child, links, "progeny");
  allocate(w.value, (n + 1) * kLanes, "lane values");
  allocate(w.gen, (n + 1) * kLanes, "lane generations");
  allocate(w.pending, n / 64 + 1, "animals reached");
  allocate(w.row, n + 1, "rows by number");
}

void keep_result_rows(Run& r) {
  Trace t("keep_result_rows");
  const bool written = !is_no(r.STS);
  int64_t rows = 0;
  if (written)
    for (int64_t i = 1; i <= r.NANIM; ++i) rows += kept(r, i) ? 1 : 0;
  allocate_result_rows(r, rows);
  int64_t k = 0;
  if (written)
    for (int64_t i = 1; i <= r.NANIM; ++i)
      if (kept(r, i)) r.KEPT(++k) = static_cast<int32_t>(i);
}

void store_column(Run& r, int64_t k) {
  for (int64_t row = 1; row <= r.KEPT.size; ++row) {
    int32_t i = r.KEPT(row);
    r.PROBU(row, k) = narrow(r.PROB(i));
    r.NGENU(row, k) = r.NGEN(i);
  }
}

void per_ancestor_passes(Run& r) {
#ifdef ANCESTRY_LITERAL_PASSES
  return literal_per_ancestor_passes(r);
#endif
  Trace t("per_ancestor_passes");
  r.NLOOP = loop_count(r);
  if (r.NLOOP == 0 || r.KEPT.size == 0) return;  // no row reads a column
  // A row that no walk of an ancestor reaches holds 0 in that ancestor's column.
  for (int64_t row = 1; row <= r.KEPT.size; ++row) {
    std::memset(r.PROBU.row(row) + 1, 0, sizeof(float) * static_cast<size_t>(r.NLOOP));
    std::memset(r.NGENU.row(row) + 1, 0, sizeof(int16_t) * static_cast<size_t>(r.NLOOP));
  }
  number_lineage(r);
  // An ancestor that no result row descends from leaves its column 0 in every row. Those
  // close in the order share most of their descendants: walk them together.
  Lane order[kMaxAncestorColumns];
  int64_t walked = 0;
  for (int64_t k = 1; k <= r.NLOOP; ++k)
    if (r.lanes->at(r.LIST(k)) != 0) order[walked++] = {r.lanes->at(r.LIST(k)), k};
  std::stable_sort(order, order + walked, [](const Lane& a, const Lane& b) { return a.q < b.q; });
  for (int64_t first = 0; first < walked; first += kLanes)
    walk_lanes(r, order + first, static_cast<int>(std::min<int64_t>(kLanes, walked - first)));
}

void literal_per_ancestor_passes(Run& r) {
  Trace t("per_ancestor_passes");
  r.NLOOP = loop_count(r);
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
