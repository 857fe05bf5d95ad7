// What the joint propagation found: the percentage, descendant and meiosis lines, and the
// links from contributing animals to contributing progeny.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "arrays.h"
#include "ordering.h"
#include "propagation.h"
#include "statistics.h"
#include "test_support.h"

namespace {

std::string i4(int64_t v) {  // a count in its 12-column field
  std::string s = std::to_string(v);
  return std::string(12 - s.size(), ' ') + s;
}

const std::string kPercentHead = " Percentage of genes explained by the ";
const std::string kDescHead = " Number of descendants with non zero contributions: ";
const std::string kMeioHead = " Total number of meioses : ";
const std::string kLinkHead = " Number of cumulated independent generations: ";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

class StatisticsTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    set_float_mode();
  }

  // A run over the pedigree with the listed ancestors, ordered and through the joint pass;
  // `reference` is marked in POP and counted in NREF. NBGEN holds junk.
  static void load_joint(::Run& r, const std::vector<Parents>& ped, const std::vector<int32_t>& listed,
                         const std::vector<int32_t>& reference = {}) {
    load_small_pedigree(r, ped, listed);
    for (int64_t i = 1; i <= r.NANIM; ++i) {
      r.POP(i) = 0;
      r.NBGEN(i) = 77;
    }
    for (int32_t id : reference) r.POP(id) = kTrue;
    r.NREF = static_cast<int32_t>(reference.size());
    joint_pass(r);
  }

  static std::unique_ptr<::Run> joint_run(const std::vector<Parents>& ped, const std::vector<int32_t>& listed,
                                          const std::vector<int32_t>& reference = {}) {
    auto r = test_run();
    load_joint(*r, ped, listed, reference);
    return r;
  }

  // The lines that f writes on the run's standard output.
  template <class F>
  static std::vector<std::string> new_lines(::Run& r, F f) {
    size_t before = stdout_of(r).size();
    f();
    std::string all = stdout_of(r);
    EXPECT_EQ(all.back(), '\n');
    return lines_of(all.substr(before));
  }
};

struct StatisticsCase {
  const char* name;
  std::vector<int32_t> listed, reference;
  std::string percentage;  // the 24-column field on the second line
  int ndesc;
  int nmeio;
};

// A=1 listed, B=2 unrelated, P=3 of A and B (0.5), R=4 of P (0.25).
TEST_F(StatisticsTest, ThreeLinesExactly) {
  const std::vector<Parents> ped = {{0, 0}, {0, 0}, {1, 2}, {3, 0}};
  const std::vector<StatisticsCase> cases = {
      {"reference 1.0 and 0.5; the 0.25 outside it", {1}, {1, 3}, "   75.0000000000000     ", 2, 2},
      {"a reference animal without value counts in NREF only", {1}, {1, 2, 3}, "   50.0000000000000     ", 2, 2},
      {"empty reference population", {1}, {}, " NaN                    ", 0, 2},
      {"no listed ancestor", {}, {3, 4}, "  0.000000000000000E+000", 0, 0},
  };
  for (const StatisticsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = joint_run(ped, c.listed, c.reference);
    auto lines = new_lines(*r, [&] { joint_statistics(*r); });
    std::string nanc = std::to_string(c.listed.size());
    std::vector<std::string> want = {
        kPercentHead + std::string(22 - nanc.size(), ' ') + nanc + "  ancestors: ",
        c.percentage,
        kDescHead + i4(c.ndesc),
        kMeioHead + i4(c.nmeio),
    };
    EXPECT_EQ(lines, want);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 73u);
    EXPECT_EQ(lines[1].size(), 24u);
    EXPECT_EQ(lines[2].size(), 64u);
    EXPECT_EQ(lines[3].size(), 39u);
  }
}

TEST_F(StatisticsTest, ReadsTheJointValuesWithoutChangingThem) {
  auto r = joint_run({{0, 0}, {0, 0}, {1, 2}, {3, 0}}, {1}, {3});
  std::vector<double> before;
  for (int64_t i = 1; i <= r->NANIM; ++i) before.push_back(r->PROB(i));
  joint_statistics(*r);
  count_progeny_links(*r);
  for (int64_t i = 1; i <= r->NANIM; ++i) EXPECT_EQ(r->PROB(i), before[i - 1]) << "animal " << i;
  EXPECT_EQ(r->NMEIO, 2);
}

struct LinkCase {
  const char* name;
  std::vector<Parents> ped;
  std::vector<int32_t> listed;
  std::vector<int32_t> nbgen;
  int total;
  int nmeio;
};

TEST_F(StatisticsTest, ProgenyLinksWorkedCases) {
  const std::vector<LinkCase> cases = {
      {"A listed, P of A and unrelated B, Q of P and A",
       {{0, 0}, {0, 0}, {1, 2}, {3, 1}}, {1}, {2, 0, 1, 0}, 3, 3},
      {"listed B progeny of listed A: a link without a meiosis", {{0, 0}, {1, 0}}, {1, 2}, {1, 0}, 1, 0},
      {"sire and dam the same contributing animal", {{0, 0}, {1, 1}}, {1}, {2, 0}, 2, 2},
      {"progeny listed before its parents", {{2, 3}, {0, 0}, {0, 0}}, {2}, {0, 1, 0}, 1, 1},
      {"no listed ancestor", {{0, 0}, {0, 0}, {1, 2}}, {}, {0, 0, 0}, 0, 0},
      // 2 and 3 are each other's ancestors: both are released and lose their parents, so
      // the listed 1 has no progeny left.
      {"released animals are founders", {{0, 0}, {1, 3}, {2, 0}}, {1}, {0, 0, 0}, 0, 0},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = joint_run(c.ped, c.listed);
    auto lines = new_lines(*r, [&] { count_progeny_links(*r); });
    for (size_t i = 0; i < c.ped.size(); ++i) EXPECT_EQ(r->NBGEN(i + 1), c.nbgen[i]) << "animal " << i + 1;
    EXPECT_EQ(lines, std::vector<std::string>{kLinkHead + i4(c.total)});
    EXPECT_EQ(lines[0].size(), 58u);
    EXPECT_EQ(r->NMEIO, c.nmeio);
  }
}

// Along a single line from a listed ancestor the value of animal 1024 falls to 0: its
// meiosis is counted, but no link leads into it.
TEST_F(StatisticsTest, NoLinkIntoAProgenyWhoseValueFellToZero) {
  const int n = 1025;
  std::vector<Parents> ped(n, {0, 0});
  for (int k = 2; k <= n; ++k) ped[k - 1] = {k - 1, 0};
  auto r = joint_run(ped, {1});
  auto lines = new_lines(*r, [&] { count_progeny_links(*r); });
  EXPECT_EQ(r->NBGEN(1022), 1);
  EXPECT_EQ(r->NBGEN(1023), 0);
  EXPECT_EQ(r->NBGEN(1024), 0);
  EXPECT_EQ(lines, std::vector<std::string>{kLinkHead + i4(1022)});
  EXPECT_EQ(r->NMEIO, 1023);
}

// Random pedigrees: NBGEN of every animal against a direct count over its progeny.
TEST_F(StatisticsTest, ProgenyLinksMatchADirectCountOnRandomPedigrees) {
  std::mt19937 gen(20240611);
  auto r = test_run();  // one run, its arrays allocated anew for each pedigree
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE("pedigree " + std::to_string(trial));
    int n = uniform(3, 40);
    // Parents come earlier in a random order, so some are listed after their progeny.
    std::vector<int32_t> id(n);
    for (int t = 0; t < n; ++t) id[t] = t + 1;
    std::shuffle(id.begin(), id.end(), gen);
    std::vector<Parents> ped(n, {0, 0});
    for (int t = 1; t < n; ++t) {
      int32_t s = uniform(0, 3) ? id[uniform(0, t - 1)] : 0;
      int32_t d = uniform(0, 9) == 0 ? s : uniform(0, 3) ? id[uniform(0, t - 1)] : 0;
      ped[id[t] - 1] = {s, d};
    }
    std::vector<int32_t> listed(uniform(0, 4));
    for (int32_t& a : listed) a = uniform(1, n);
    load_joint(*r, ped, listed);
    auto lines = new_lines(*r, [&] { count_progeny_links(*r); });
    std::vector<int32_t> want(n + 1, 0);
    int total = 0;
    for (int c = 1; c <= n; ++c) {
      if (!(r->PROB(c) > 0)) continue;
      for (int32_t p : {r->PRC(c), r->MRC(c)})
        if (p != 0 && r->PROB(p) > 0) ++want[p], ++total;
    }
    for (int i = 1; i <= n; ++i) ASSERT_EQ(r->NBGEN(i), want[i]) << "animal " << i;
    EXPECT_EQ(lines, std::vector<std::string>{kLinkHead + i4(total)});
  }
}

}  // namespace
