// The result matrices: the narrowing of contributions to 4-byte reals, column 0 from the
// joint propagation, and one column per ancestor propagated alone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arrays.h"
#include "columns.h"
#include "ordering.h"
#include "propagation.h"
#include "test_support.h"

namespace {

class ColumnsTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    set_float_mode();
  }

  // Gives the run the pedigree (animal i + 1 has parents ped[i]) and the listed ancestors in
  // "anc.txt", with fresh arrays, ordered, every animal a result row, every column of both
  // matrices filled with junk.
  static void load_run(::Run& r, const std::vector<Parents>& ped, const std::vector<int32_t>& listed) {
    load_small_pedigree(r, ped, listed);
    allocate_result_rows(r, r.NANIM);
    for (int64_t i = 1; i <= r.NANIM; ++i) r.KEPT(i) = static_cast<int32_t>(i);
    std::fill_n(r.PROBU.data.get(), r.PROBU.rows * r.PROBU.cols, 9.0f);
    std::fill_n(r.NGENU.data.get(), r.NGENU.rows * r.NGENU.cols, int16_t{999});
  }

  static std::unique_ptr<::Run> make_run(const std::vector<Parents>& ped, const std::vector<int32_t>& listed) {
    auto r = test_run();
    load_run(*r, ped, listed);
    return r;
  }

  // The literal passes, then the fast ones on the same run, over junk in columns 1 to NLOOP:
  // both must leave the same bytes in every row. The working arrays keep the literal
  // passes' last values, which the fast ones do not touch.
  static void both_passes(::Run& r) {
    literal_per_ancestor_passes(r);
    const int64_t nloop = r.NLOOP, cells = r.PROBU.rows * r.PROBU.cols;
    std::vector<float> pu(r.PROBU.data.get(), r.PROBU.data.get() + cells);
    std::vector<int16_t> gu(r.NGENU.data.get(), r.NGENU.data.get() + cells);
    for (int64_t row = 1; row <= r.PROBU.rows; ++row)
      for (int64_t k = 1; k < r.PROBU.cols; ++k) {
        r.PROBU(row, k) = 9.0f;
        r.NGENU(row, k) = 999;
      }
    r.NLOOP = -1;
    per_ancestor_passes(r);
    EXPECT_EQ(r.NLOOP, nloop);
    int64_t differ = 0;
    for (int64_t row = 1; row <= r.PROBU.rows; ++row)
      for (int64_t k = 0; k < r.PROBU.cols; ++k) {
        size_t at = static_cast<size_t>((row - 1) * r.PROBU.cols + k);
        float got = r.PROBU(row, k);
        if (std::memcmp(&got, &pu[at], sizeof got) != 0 || r.NGENU(row, k) != gu[at]) {
          if (++differ <= 3)
            ADD_FAILURE() << "row " << row << " (animal " << r.KEPT(row) << "), column " << k << ": fast "
                          << std::hexfloat << got << " gen " << r.NGENU(row, k) << ", literal " << pu[at] << " gen "
                          << gu[at];
        }
      }
    EXPECT_EQ(differ, 0);
  }

  // The run's order of the analysis: joint pass, column 0, then the single-ancestor passes.
  static void fill_columns(::Run& r) {
    joint_pass(r);
    store_column(r, 0);
    both_passes(r);
  }
};

// ---- narrowing ------------------------------------------------------------------------

class ColumnsNarrowTest : public ::testing::Test {
 protected:
  void SetUp() override { set_float_mode(); }
};

TEST_F(ColumnsNarrowTest, RoundsTo24BitsTiesToEvenAndDropsSubnormals) {
  struct Case {
    const char* name;
    double in;
    float out;
  };
  const std::vector<Case> cases = {
      {"zero", 0.0, 0.0f},
      {"one", 1.0, 1.0f},
      {"0.75", 0.75, 0.75f},
      {"0.5 + 2^-25: halfway, to the even 0.5", 0.5 + 0x1p-25, 0.5f},
      {"0.5 + 3 x 2^-26: above halfway", 0.5 + 3 * 0x1p-26, 0.5f + 0x1p-24f},
      {"0.5 + 3 x 2^-25: halfway, to the even 0.5 + 2^-23", 0.5 + 3 * 0x1p-25, 0.5f + 0x1p-23f},
      {"1 - 2^-25: halfway, to the even 1", 1.0 - 0x1p-25, 1.0f},
      {"1/3", 1.0 / 3.0, 1.0f / 3.0f},
      {"2^-126 kept", 0x1p-126, 0x1p-126f},
      {"2^-126 (1 - 2^-25): halfway, up to 2^-126", 0x1p-126 * (1 - 0x1p-25), 0x1p-126f},
      {"just above that halfway point", 0x1p-126 * (1 - 0x1p-25) + 0x1p-170, 0x1p-126f},
      {"just below that halfway point", 0x1p-126 * (1 - 0x1p-25) - 0x1p-170, 0.0f},
      {"2^-126 (1 - 2^-24): a subnormal, 0", 0x1p-126 * (1 - 0x1p-24), 0.0f},
      {"2^-127", 0x1p-127, 0.0f},
      {"2^-149", 0x1p-149, 0.0f},
      {"2^-1022", 0x1p-1022, 0.0f},
      {"2^-126 (1 + 2^-23), the next float up", 0x1p-126 * (1 + 0x1p-23), 0x1p-126f * (1 + 0x1p-23f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float got = narrow(c.in);
    EXPECT_EQ(std::memcmp(&got, &c.out, sizeof got), 0) << std::hexfloat << got << " want " << c.out;
  }
}

// ---- store_column ---------------------------------------------------------------------

TEST_F(ColumnsTest, StoreColumnNarrowsPROBCopiesNGENAndTouchesOnlyItsColumn) {
  auto r = make_run({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {1, 2});
  const std::vector<double> prob = {1.0, 0.5 + 0x1p-25, 0x1p-127, 0.75, 0.0};
  const std::vector<int16_t> ngen = {0, 5, 127, 32767, -1};
  for (int i = 1; i <= 5; ++i) {
    r->PROB(i) = prob[i - 1];
    r->NGEN(i) = ngen[i - 1];
  }
  store_column(*r, 1);
  const std::vector<float> want = {1.0f, 0.5f, 0.0f, 0.75f, 0.0f};
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE("animal " + std::to_string(i));
    EXPECT_EQ(r->PROBU(i, 1), want[i - 1]);
    EXPECT_EQ(r->NGENU(i, 1), ngen[i - 1]);
    EXPECT_EQ(r->PROB(i), prob[i - 1]);
    EXPECT_EQ(r->NGEN(i), ngen[i - 1]);
    for (int k : {0, 2}) {
      EXPECT_EQ(r->PROBU(i, k), 9.0f);
      EXPECT_EQ(r->NGENU(i, k), 999);
    }
  }
}

// ---- per_ancestor_passes: worked examples ----------------------------------------------

struct Entry {
  int32_t animal;
  float prob;
  int16_t ngen;
};

void expect_column(::Run& r, int64_t k, const std::vector<Entry>& entries) {
  std::vector<bool> named(r.NANIM + 1, false);
  for (const Entry& e : entries) {
    named[e.animal] = true;
    EXPECT_EQ(r.PROBU(e.animal, k), e.prob) << "column " << k << ", animal " << e.animal;
    EXPECT_EQ(r.NGENU(e.animal, k), e.ngen) << "column " << k << ", animal " << e.animal;
  }
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    if (named[i]) continue;
    EXPECT_EQ(r.PROBU(i, k), 0.0f) << "column " << k << ", animal " << i;
    EXPECT_EQ(r.NGENU(i, k), 0) << "column " << k << ", animal " << i;
  }
}

// G1, G2 parents of A; B of A and U; D of B and V; A and B listed.
TEST_F(ColumnsTest, ListedDescendantIsAnOrdinaryAnimalInTheOtherAncestorsColumn) {
  enum : int32_t { G1 = 1, G2, A, U, B, V, D };
  auto r = make_run({{0, 0}, {0, 0}, {G1, G2}, {0, 0}, {A, U}, {0, 0}, {B, V}}, {A, B});
  joint_pass(*r);
  store_column(*r, 0);
  // The passes leave the joint results and the other run-wide data alone.
  r->NMEIO = 5;
  for (int64_t i = 1; i <= r->NANIM; ++i) {
    r->NBGEN(i) = 33;
    r->POP(i) = i % 2 ? kTrue : 0;
  }
  both_passes(*r);
  EXPECT_EQ(r->NLOOP, 2);
  expect_column(*r, 0, {{A, 1, 0}, {B, 1, 0}, {D, 0.5f, 1}});
  expect_column(*r, 1, {{A, 1, 0}, {B, 0.5f, 1}, {D, 0.25f, 2}});
  expect_column(*r, 2, {{B, 1, 0}, {D, 0.5f, 1}});
  EXPECT_EQ(r->NMEIO, 5);
  for (int64_t i = 1; i <= r->NANIM; ++i) {
    EXPECT_EQ(r->NBGEN(i), 33);
    EXPECT_EQ(r->POP(i), i % 2 ? kTrue : 0);
  }
  // The working arrays hold the last pass, that of B.
  EXPECT_EQ(r->PROB(D), 0.5);
  EXPECT_EQ(r->PROB(A), 0.0);
}

// Y of a and X, X of a and U: in the column of a, Y has 0.75 by the longer line of 2. The
// second listing of a fills an identical column.
TEST_F(ColumnsTest, LongestLineAndDuplicateColumns) {
  enum : int32_t { a = 1, U, X, Y, Z };
  auto r = make_run({{0, 0}, {0, 0}, {a, U}, {a, X}, {0, 0}}, {a, Z, a});
  fill_columns(*r);
  expect_column(*r, 1, {{a, 1, 0}, {X, 0.5f, 1}, {Y, 0.75f, 2}});
  expect_column(*r, 2, {{Z, 1, 0}});
  for (int64_t i = 1; i <= r->NANIM; ++i) {
    EXPECT_EQ(r->PROBU(i, 1), r->PROBU(i, 3)) << "animal " << i;
    EXPECT_EQ(r->NGENU(i, 1), r->NGENU(i, 3)) << "animal " << i;
  }
}

// One line of descent from the listed animal 1: 126 generations below it the value is 2^-126,
// the smallest normal 4-byte real, kept; 127 below it is 2^-127 in PROB but 0 in the column.
TEST_F(ColumnsTest, LineOf126And127GenerationsInAColumn) {
  const int n = 129;
  std::vector<Parents> ped(n, {0, 0});
  for (int k = 2; k <= n; ++k) ped[k - 1] = {k - 1, 0};
  auto r = make_run(ped, {1});
  fill_columns(*r);
  EXPECT_EQ(r->PROB(128), 0x1p-127);
  for (int k : {0, 1}) {
    SCOPED_TRACE("column " + std::to_string(k));
    EXPECT_EQ(r->PROBU(126, k), 0x1p-125f);
    EXPECT_EQ(r->PROBU(127, k), 0x1p-126f);
    EXPECT_EQ(r->NGENU(127, k), 126);
    EXPECT_EQ(r->PROBU(128, k), 0.0f);
    EXPECT_EQ(r->NGENU(128, k), 127);
    EXPECT_EQ(r->PROBU(129, k), 0.0f);
    EXPECT_EQ(r->NGENU(129, k), 128);
  }
}

// At most 500 ancestors get a column of their own; the matrices have columns 0 to NLOOP.
TEST_F(ColumnsTest, NumberOfSingleAncestorPasses) {
  struct Case {
    int64_t nanc, nloop;
  };
  for (Case c : std::vector<Case>{{0, 0}, {1, 1}, {500, 500}, {501, 500}}) {
    SCOPED_TRACE("NANC " + std::to_string(c.nanc));
    const int64_t n = std::max<int64_t>(c.nanc, 3);  // founders; animal k is the k-th ancestor
    std::vector<int32_t> listed;
    for (int64_t k = 1; k <= c.nanc; ++k) listed.push_back(static_cast<int32_t>(k));
    auto r = make_run(std::vector<Parents>(n, {0, 0}), listed);
    ASSERT_EQ(r->PROBU.cols, c.nloop + 1);
    ASSERT_EQ(r->NGENU.cols, c.nloop + 1);
    for (int64_t k = 1; k <= c.nanc; ++k) r->LIST(k) = static_cast<int32_t>(k);
    for (int64_t i = 1; i <= n; ++i) {
      r->PROB(i) = 0.125;
      r->NGEN(i) = 7;
    }
    std::string out = stdout_of(*r);
    both_passes(*r);
    EXPECT_EQ(stdout_of(*r), out);  // nothing printed
    EXPECT_EQ(r->NLOOP, c.nloop);
    int wrong = 0;
    for (int64_t k = 1; k <= c.nloop; ++k)
      for (int64_t i = 1; i <= n; ++i)
        if (r->PROBU(i, k) != (i == k ? 1.0f : 0.0f) || r->NGENU(i, k) != 0) ++wrong;
    EXPECT_EQ(wrong, 0);
    for (int64_t i = 1; i <= n; ++i) EXPECT_EQ(r->PROBU(i, 0), 9.0f);  // column 0 is not theirs
    if (c.nloop == 0) {
      for (int64_t i = 1; i <= n; ++i) {
        EXPECT_EQ(r->PROB(i), 0.125);
        EXPECT_EQ(r->NGEN(i), 7);
      }
    }
  }
}

// ---- property: every column against an independent evaluation ------------------------

struct Value {
  double prob;
  int gen;
};

// The contributions from `sources`, evaluated on the parents recursively: a source is 1 at
// generation 0; any other animal gets half of each known parent with a value above 0, at
// 1 + the largest generation of those parents (0 without such a parent).
std::vector<Value> expected_values(::Run& r, const std::set<int32_t>& sources) {
  std::vector<Value> v(r.NANIM + 1, {-1, -1});
  std::function<Value(int32_t)> value = [&](int32_t i) -> Value {
    if (v[i].gen >= 0) return v[i];
    Value out{0, 0};
    if (sources.count(i)) {
      out = {1, 0};
    } else {
      for (int32_t p : {r.PRC(i), r.MRC(i)}) {
        if (p == 0) continue;
        Value pv = value(p);
        if (pv.prob > 0) {
          out.prob += pv.prob / 2;
          out.gen = std::max(out.gen, pv.gen + 1);
        }
      }
    }
    return v[i] = out;
  };
  for (int32_t i = 1; i <= r.NANIM; ++i) value(i);
  return v;
}

int64_t expected_meioses(::Run& r, const std::set<int32_t>& sources, const std::vector<Value>& v) {
  int64_t m = 0;
  for (int32_t i = 1; i <= r.NANIM; ++i) {
    if (sources.count(i)) continue;
    for (int32_t p : {r.PRC(i), r.MRC(i)})
      if (p != 0 && v[p].prob > 0) ++m;
  }
  return m;
}

// Compares column k with the evaluation; returns the number of animals that differ.
int compare_column(::Run& r, int64_t k, const std::vector<Value>& v) {
  int wrong = 0;
  for (int32_t i = 1; i <= r.NANIM; ++i) {
    // Values here are multiples of 2^-20 at most 1: exact as 4-byte reals.
    EXPECT_LE(v[i].gen, 20);
    float want = static_cast<float>(v[i].prob);
    if (r.PROBU(i, k) != want || r.NGENU(i, k) != v[i].gen) {
      if (++wrong <= 3)
        ADD_FAILURE() << "column " << k << ", animal " << i << ": " << r.PROBU(i, k) << " gen " << r.NGENU(i, k)
                      << ", want " << want << " gen " << v[i].gen;
    }
  }
  return wrong;
}

void check_all_columns(::Run& r) {
  std::set<int32_t> all;
  for (int64_t k = 1; k <= r.NANC; ++k) all.insert(r.LIST(k));
  auto joint = expected_values(r, all);
  EXPECT_EQ(r.NMEIO, expected_meioses(r, all, joint));
  EXPECT_EQ(compare_column(r, 0, joint), 0) << "joint column";
  ASSERT_EQ(r.NLOOP, std::min<int64_t>(r.NANC, 500));
  for (int64_t k = 1; k <= r.NLOOP; ++k)
    EXPECT_EQ(compare_column(r, k, expected_values(r, {r.LIST(k)})), 0) << "column of ancestor " << r.LIST(k);
}

struct Coverage {
  int shuffled = 0, same_sire_dam = 0, listed_descendant = 0, duplicate = 0;
};

struct RandomCase {
  std::vector<Parents> ped;
  std::vector<int32_t> listed;
};

// A loop-free pedigree of 5 to 60 animals with some unknown parents; every parent comes
// earlier in a hidden order, and the identifiers follow that order or a shuffle of it (then
// some parents are listed after their progeny). Depths stay at 20 or below.
RandomCase random_case(std::mt19937& gen, Coverage& cov) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  const int n = uniform(5, 60);
  std::vector<int32_t> id(n);
  for (int t = 0; t < n; ++t) id[t] = t + 1;
  bool shuffled = uniform(0, 1) == 1;
  if (shuffled) std::shuffle(id.begin(), id.end(), gen), ++cov.shuffled;
  std::vector<int> depth(n, 0);
  RandomCase c;
  c.ped.assign(n, {0, 0});
  std::vector<std::vector<int32_t>> progeny(n + 1);
  for (int t = 0; t < n; ++t) {
    auto pick = [&]() -> int {
      if (t == 0 || uniform(0, 9) < 3) return -1;
      int u = uniform(0, t - 1);
      return depth[u] < 20 ? u : -1;
    };
    int s = pick();
    int d = uniform(0, 19) == 0 ? s : pick();
    if (s >= 0 && s == d) ++cov.same_sire_dam;
    for (int p : {s, d})
      if (p >= 0) depth[t] = std::max(depth[t], depth[p] + 1);
    c.ped[id[t] - 1] = {s < 0 ? 0 : id[s], d < 0 ? 0 : id[d]};
    for (int p : {s, d})
      if (p >= 0) progeny[id[p]].push_back(id[t]);
  }
  const int m = uniform(1, 6);
  for (int j = 0; j < m; ++j) {
    int how = uniform(0, 9);
    if (how < 2 && !c.listed.empty()) {
      c.listed.push_back(c.listed[uniform(0, static_cast<int>(c.listed.size()) - 1)]);
      ++cov.duplicate;
    } else if (how < 5 && !c.listed.empty() && !progeny[c.listed.back()].empty()) {
      const auto& p = progeny[c.listed.back()];
      c.listed.push_back(p[uniform(0, static_cast<int>(p.size()) - 1)]);
      ++cov.listed_descendant;
    } else {
      c.listed.push_back(uniform(1, n));
    }
  }
  return c;
}

TEST_F(ColumnsTest, EveryColumnMatchesAnIndependentEvaluationOnRandomPedigrees) {
  std::mt19937 gen(1108);
  Coverage cov;
  auto r = test_run();  // one run, its arrays allocated anew for each pedigree
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("pedigree " + std::to_string(trial));
    RandomCase c = random_case(gen, cov);
    load_run(*r, c.ped, c.listed);
    // Loop-free and at most 20 deep: the ordering releases nothing.
    for (size_t i = 0; i < c.ped.size(); ++i) {
      ASSERT_EQ(r->PRC(i + 1), c.ped[i].sire);
      ASSERT_EQ(r->MRC(i + 1), c.ped[i].dam);
    }
    fill_columns(*r);
    check_all_columns(*r);
    if (HasFailure()) break;
  }
  // The generator reached the cases that matter.
  EXPECT_GT(cov.shuffled, 50);
  EXPECT_GT(cov.same_sire_dam, 10);
  EXPECT_GT(cov.listed_descendant, 30);
  EXPECT_GT(cov.duplicate, 30);
}

// 2 and 3 are each other's ancestors and 5 descends from 2: the ordering releases 2, 3 and 5,
// which lose their parents and are founders in every propagation. 1 and the released 2 are
// listed.
TEST_F(ColumnsTest, ReleasedAnimalsAreFoundersInEveryColumn) {
  auto r = make_run({{0, 0}, {1, 3}, {2, 0}, {1, 0}, {4, 2}}, {1, 2});
  for (int i : {2, 3, 5}) {
    ASSERT_EQ(r->PRC(i), 0) << "animal " << i;
    ASSERT_EQ(r->MRC(i), 0) << "animal " << i;
  }
  fill_columns(*r);
  expect_column(*r, 0, {{1, 1, 0}, {2, 1, 0}, {4, 0.5f, 1}});
  expect_column(*r, 1, {{1, 1, 0}, {4, 0.5f, 1}});
  expect_column(*r, 2, {{2, 1, 0}});
  EXPECT_EQ(r->NMEIO, 1);
  check_all_columns(*r);
}

// ---- the fast passes against the literal passes, on the rows of the result files -------

struct FastCase {
  std::string name;
  std::vector<Parents> ped;
  std::vector<int32_t> listed;
  std::vector<bool> member;  // of the reference population, by animal - 1
};

// Pedigrees that test the walks' bookkeeping: values that fall to 0 at 2^-1022 while their
// generation still counts, values that stay 1.0 for more generations than 2 bytes hold,
// more than 500 listed ancestors, loops that the ordering releases.
std::vector<FastCase> hard_cases() {
  std::vector<FastCase> cases;
  std::mt19937 gen(1110);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  {
    // One line of 1100 animals below the listed founder 1, each with a side progeny of an
    // unrelated founder: the line's value is 2^-1022 at depth 1022 and 0 from 1023 on.
    FastCase c{"a line of descent deeper than 1023 generations", {}, {1}, {}};
    c.ped.push_back({0, 0});
    c.ped.push_back({0, 0});  // 2: the unrelated founder
    int32_t last = 1;
    for (int k = 0; k < 1100; ++k) {
      c.ped.push_back({last, 0});
      last = static_cast<int32_t>(c.ped.size());
      c.ped.push_back({last, 2});
    }
    for (size_t i = 0; i < c.ped.size(); ++i) c.member.push_back(i % 3 != 1);
    cases.push_back(c);
  }
  {
    // Each animal both sire and dam of the next: 1.0 all along, generations held at 32767.
    FastCase c{"a line that stays 1.0 for 33000 generations", {{0, 0}}, {1}, {}};
    for (int32_t k = 1; k < 33000; ++k) c.ped.push_back({k, k});
    c.member.assign(c.ped.size(), true);
    cases.push_back(c);
  }
  {
    // 600 founders listed (and three listed twice), 3000 progeny of them and of each other.
    FastCase c{"more than 500 listed ancestors", std::vector<Parents>(600, {0, 0}), {}, {}};
    for (int k = 0; k < 3000; ++k) {
      int32_t top = static_cast<int32_t>(c.ped.size());
      c.ped.push_back({uniform(1, top), uniform(0, 3) == 0 ? 0 : uniform(1, top)});
    }
    for (int32_t k = 600; k >= 1; --k) c.listed.push_back(k);
    for (int32_t k : {7, 300, 7}) c.listed.insert(c.listed.begin() + 40, k);
    for (size_t i = 0; i < c.ped.size(); ++i) c.member.push_back(uniform(0, 2) == 0);
    cases.push_back(c);
  }
  for (int trial = 0; trial < 150; ++trial) {
    // Parents anywhere in the pedigree: loops and parents listed after their progeny.
    const int n = uniform(2, 80);
    FastCase c{"random pedigree " + std::to_string(trial), {}, {}, {}};
    for (int i = 0; i < n; ++i) {
      bool later = uniform(0, 9) == 0;
      auto parent = [&]() { return uniform(0, 3) == 0 ? 0 : uniform(1, later ? n : std::max(1, i)); };
      int32_t s = parent();
      c.ped.push_back({s, uniform(0, 9) == 0 ? s : parent()});
    }
    for (int k = uniform(0, 8); k > 0; --k) c.listed.push_back(uniform(1, n));
    for (int i = 0; i < n; ++i) c.member.push_back(uniform(0, 2) != 0);
    cases.push_back(c);
  }
  return cases;
}

TEST_F(ColumnsTest, FastPassesFillTheRowsOfTheResultFilesAsTheLiteralPasses) {
  int64_t rows = 0, released = 0;
  for (const FastCase& c : hard_cases()) {
    SCOPED_TRACE(c.name);
    auto r = test_run();
    load_small_pedigree(*r, c.ped, c.listed);
    for (int64_t i = 1; i <= r->NANIM; ++i) {
      r->POP(i) = c.member[static_cast<size_t>(i - 1)] ? kTrue : 0;
      released += c.ped[static_cast<size_t>(i - 1)].sire != r->PRC(i);
    }
    set_text(r->STS, "out");
    joint_pass(*r);
    keep_result_rows(*r);
    std::vector<int32_t> want;
    for (int32_t i = 1; i <= r->NANIM; ++i)
      if (c.member[static_cast<size_t>(i - 1)] && narrow(r->PROB(i)) > 0) want.push_back(i);
    ASSERT_EQ(std::vector<int32_t>(r->KEPT.data.get(), r->KEPT.data.get() + r->KEPT.size), want);
    rows += r->KEPT.size;
    store_column(*r, 0);
    both_passes(*r);
    if (HasFailure()) break;
  }
  EXPECT_GT(rows, 30000);
  EXPECT_GT(released, 20);  // the loops reached the ordering's release
}

TEST_F(ColumnsTest, NoRowsWithoutResultFiles) {
  auto r = test_run();
  load_small_pedigree(*r, {{0, 0}, {1, 0}, {2, 0}}, {1});
  for (int64_t i = 1; i <= 3; ++i) r->POP(i) = kTrue;
  joint_pass(*r);
  set_text(r->STS, "no");
  keep_result_rows(*r);
  EXPECT_EQ(r->KEPT.size, 0);
  per_ancestor_passes(*r);
  EXPECT_EQ(r->NLOOP, 1);
  set_text(r->STS, "No");
  keep_result_rows(*r);
  EXPECT_EQ(r->KEPT.size, 3);
}

}  // namespace
