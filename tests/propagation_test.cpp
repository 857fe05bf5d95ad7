// Propagation of gene contributions down the processing order: the joint pass over all the
// listed ancestors, the meiosis count, and the limits of the 8-byte values and 2-byte
// generation numbers.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "arrays.h"
#include "ordering.h"
#include "propagation.h"
#include "test_support.h"

namespace {

// Fresh directory per test and the run's floating-point mode (subnormals taken as zero).
class PropagationTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    set_float_mode();
  }

  // A run over the pedigree (animal i + 1 has parents ped[i]) with the listed ancestors in
  // the file "anc.txt", arrays allocated and the pedigree ordered. PROB, NGEN and NMEIO are
  // filled with junk, so every value checked later was written by the code under test.
  static std::unique_ptr<::Run> make_run(const std::vector<Parents>& ped, const std::vector<int32_t>& listed) {
    auto r = test_run();
    load_small_pedigree(*r, ped, listed);
    for (int64_t i = 1; i <= r->NANIM; ++i) {
      r->PROB(i) = 0.375;
      r->NGEN(i) = 99;
    }
    r->NMEIO = 12345;
    return r;
  }

  // The start state of a propagation from `sources`, as the joint pass sets it.
  static void seed(::Run& r, const std::vector<int32_t>& sources) {
    for (int64_t i = 1; i <= r.NANIM; ++i) {
      r.PROB(i) = 0;
      r.NGEN(i) = -1;
    }
    for (int32_t a : sources) {
      r.PROB(a) = 1.0;
      r.NGEN(a) = 0;
    }
  }
};

struct JointCase {
  const char* name;
  std::vector<Parents> ped;
  std::vector<int32_t> listed;
  std::vector<double> prob;  // expected per animal, from animal 1
  std::vector<int> ngen;
  int64_t nmeio;
};

TEST_F(PropagationTest, JointPassWorkedCases) {
  const std::vector<JointCase> cases = {
      {"source A, unrelated B, P=(A,B), Q=(P,A): longer line on the sire side",
       {{0, 0}, {0, 0}, {1, 2}, {3, 1}}, {1}, {1, 0, 0.5, 0.75}, {0, 0, 1, 2}, 3},
      {"the same with Q=(A,P): longer line on the dam side",
       {{0, 0}, {0, 0}, {1, 2}, {1, 3}}, {1}, {1, 0, 0.5, 0.75}, {0, 0, 1, 2}, 3},
      {"progeny of two sources is whole and hands on 1.0",
       {{0, 0}, {0, 0}, {1, 2}, {3, 0}}, {1, 2}, {1, 1, 1, 0.5}, {0, 0, 1, 2}, 3},
      {"same contributing animal as sire and dam",
       {{0, 0}, {0, 0}, {1, 2}, {3, 3}}, {1}, {1, 0, 0.5, 0.5}, {0, 0, 1, 2}, 3},
      {"listed B progeny of listed A, nothing else: B keeps 1.0, no meiosis",
       {{0, 0}, {1, 0}}, {1, 2}, {1, 1}, {0, 0}, 0},
      {"listed B progeny of listed A: B's progeny takes its share from B's 1.0",
       {{0, 0}, {0, 0}, {1, 2}, {3, 0}}, {1, 3}, {1, 0, 1, 0.5}, {0, 0, 0, 1}, 1},
      {"parents listed after their progeny",
       {{2, 0}, {3, 0}, {0, 0}}, {3}, {0.25, 0.5, 1}, {2, 1, 0}, 2},
      {"a deep parent without value adds no generation and keeps 0",
       {{0, 0}, {0, 0}, {2, 0}, {3, 0}, {4, 1}}, {1}, {1, 0, 0, 0, 0.5}, {0, 0, 0, 0, 1}, 1},
      {"no listed ancestor", {{0, 0}, {0, 0}, {1, 2}}, {}, {0, 0, 0}, {0, 0, 0}, 0},
  };
  for (const JointCase& c : cases) {
    for (bool twice : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (twice ? ", every ancestor listed twice" : ""));
      std::vector<int32_t> listed = c.listed;
      if (twice) listed.insert(listed.end(), c.listed.begin(), c.listed.end());
      auto r = make_run(c.ped, listed);
      std::filesystem::remove("anc.txt");  // the pass works from LIST, read before it
      joint_pass(*r);
      for (int64_t k = 1; k <= r->NANC; ++k) EXPECT_EQ(r->LIST(k), listed[k - 1]);
      for (size_t i = 0; i < c.ped.size(); ++i) {
        SCOPED_TRACE("animal " + std::to_string(i + 1));
        EXPECT_EQ(r->PROB(i + 1), c.prob[i]);
        EXPECT_EQ(r->NGEN(i + 1), c.ngen[i]);
      }
      EXPECT_EQ(r->NMEIO, c.nmeio);
    }
  }
}

TEST_F(PropagationTest, MeiosesAreCountedOnlyWhenAskedAndAddToTheCount) {
  auto r = make_run({{0, 0}, {0, 0}, {1, 2}, {3, 1}}, {1});
  seed(*r, {1});
  r->NMEIO = 7;
  propagate(*r, false);
  EXPECT_EQ(r->NMEIO, 7);
  EXPECT_EQ(r->PROB(4), 0.75);
  EXPECT_EQ(r->NGEN(4), 2);

  seed(*r, {1});
  propagate(*r, true);
  EXPECT_EQ(r->NMEIO, 10);
  EXPECT_EQ(r->PROB(3), 0.5);
  EXPECT_EQ(r->PROB(4), 0.75);
}

TEST_F(PropagationTest, SourceKeepsItsValueWhateverItsParentsCarry) {
  // Animal 3 is the progeny of two sources and a source itself: not recomputed, no meiosis.
  auto r = make_run({{0, 0}, {0, 0}, {1, 2}, {0, 0}, {3, 4}}, {1, 2});
  seed(*r, {1, 2, 3});
  r->NMEIO = 0;
  propagate(*r, true);
  EXPECT_EQ(r->PROB(3), 1.0);
  EXPECT_EQ(r->NGEN(3), 0);
  EXPECT_EQ(r->PROB(5), 0.5);
  EXPECT_EQ(r->NGEN(5), 1);
  EXPECT_EQ(r->NMEIO, 1);
}

// A single line of descent, each animal the progeny of the one before (sire and dam side in
// turn). The value halves at each generation down to 2^-1022, the smallest normal 8-byte
// real; the next half is taken as 0 although its parent contributes.
TEST_F(PropagationTest, LineOfDescentEndsBelowTheSmallestNormalValue) {
  const int n = 1025;
  std::vector<Parents> ped(n, {0, 0});
  for (int k = 2; k <= n; ++k) ped[k - 1] = k % 2 ? Parents{k - 1, 0} : Parents{0, k - 1};
  auto r = make_run(ped, {1});
  joint_pass(*r);
  for (int k = 1; k <= 1023; ++k) {
    SCOPED_TRACE("animal " + std::to_string(k));
    ASSERT_EQ(r->PROB(k), std::ldexp(1.0, -(k - 1)));
    ASSERT_EQ(r->NGEN(k), k - 1);
  }
  EXPECT_EQ(r->PROB(1023), 0x1p-1022);
  EXPECT_EQ(r->PROB(1024), 0.0);
  EXPECT_EQ(r->NGEN(1024), 1023);
  EXPECT_EQ(r->PROB(1025), 0.0);
  EXPECT_EQ(r->NGEN(1025), 0);
  EXPECT_EQ(r->NMEIO, 1023);  // one for each of animals 2 to 1024
}

// Each animal has the one before as both sire and dam, so 1.0 is handed down whole and the
// longest line grows by one each generation. Generation numbers are 2-byte integers: past
// 32767 they stay at 32767 and never turn negative.
TEST_F(PropagationTest, GenerationNumberSaturatesAt32767) {
  const int n = 32771;
  std::vector<Parents> ped(n, {0, 0});
  for (int k = 2; k <= n; ++k) ped[k - 1] = {k - 1, k - 1};
  auto r = make_run(ped, {1});
  joint_pass(*r);
  int wrong = 0;
  for (int k = 1; k <= n; ++k) {
    int want = k - 1 < 32767 ? k - 1 : 32767;
    if (r->PROB(k) != 1.0 || r->NGEN(k) != want) {
      if (++wrong <= 3)
        ADD_FAILURE() << "animal " << k << ": PROB " << r->PROB(k) << " NGEN " << r->NGEN(k) << ", want 1 and "
                      << want;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(r->NMEIO, 2 * (n - 1));
}

}  // namespace
