// The processing order: founders, passes that place animals after their known parents, and
// the release of the animals that cannot be placed.
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arrays.h"
#include "ordering.h"
#include "test_support.h"

namespace {

using Pedigree = std::vector<std::pair<int32_t, int32_t>>;  // sire and dam of animals 1, 2, ...
using V32 = std::vector<int32_t>;
using V16 = std::vector<int16_t>;

struct Ordered {
  std::unique_ptr<Run> run;
  std::string out;  // what the ordering wrote
  V32 ord;
  V16 ngen;
};

// Loads the parents into a fresh run, orders it and collects ORD, NGEN and the report.
Ordered order(const Pedigree& parents) {
  Ordered o;
  o.run = test_run();
  Run& r = *o.run;
  r.NANIM = static_cast<int64_t>(parents.size());
  allocate_arrays(r);
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    r.PRC(i) = parents[i - 1].first;
    r.MRC(i) = parents[i - 1].second;
    r.NGEN(i) = 77;  // whatever the entries held before
    r.ORD(i) = -5;
  }
  sink_flush(r.io.out);
  EXPECT_EQ(ftruncate(r.io.out.fd, 0), 0);
  lseek(r.io.out.fd, 0, SEEK_SET);
  EXPECT_EQ(status_of([&] { order_pedigree(r); }), -1);
  o.out = stdout_of(r);
  for (int64_t k = 1; k <= r.NANIM; ++k) o.ord.push_back(r.ORD(k));
  for (int64_t i = 1; i <= r.NANIM; ++i) o.ngen.push_back(r.NGEN(i));
  return o;
}

std::string error_count(int64_t n) {
  std::string digits = std::to_string(n);
  return " Errors in pedigree file : " + std::string(8 - digits.size(), ' ') + digits + "\n";
}

std::string list_line(int64_t id, int32_t sire, int32_t dam) {
  auto field = [](int64_t v) {
    std::string d = std::to_string(v);
    return std::string(10 - d.size(), ' ') + d;
  };
  return field(id) + field(sire) + field(dam) + "\n";
}

// A line of descent: animal k the progeny of animal k + 1, the last animal a founder.
Pedigree progeny_first_line(int n) {
  Pedigree p;
  for (int k = 1; k < n; ++k) p.push_back({k + 1, 0});
  p.push_back({0, 0});
  return p;
}

// The same line with every parent listed before its progeny.
Pedigree parents_first_line(int n) {
  Pedigree p{{0, 0}};
  for (int k = 2; k <= n; ++k) p.push_back({k - 1, 0});
  return p;
}

V32 iota(int32_t from, int32_t to, int32_t step = 1) {
  V32 v;
  for (int32_t i = from; step > 0 ? i <= to : i >= to; i += step) v.push_back(i);
  return v;
}

// ORD holds every animal once, every known parent stands before its progeny, and a placed
// animal is one deeper than its deepest known parent.
void expect_valid_order(Run& r) {
  std::vector<int64_t> position(static_cast<size_t>(r.NANIM) + 1, 0);
  for (int64_t k = 1; k <= r.NANIM; ++k) {
    int32_t id = r.ORD(k);
    ASSERT_GE(id, 1);
    ASSERT_LE(id, r.NANIM);
    ASSERT_EQ(position[id], 0) << "animal " << id << " twice in ORD";
    position[id] = k;
  }
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    int32_t s = r.PRC(i), d = r.MRC(i);
    if (s != 0) {
      EXPECT_LT(position[s], position[i]) << "sire of " << i;
    }
    if (d != 0) {
      EXPECT_LT(position[d], position[i]) << "dam of " << i;
    }
    int depth = 0;
    if (s != 0 || d != 0) {
      int gs = s != 0 ? r.NGEN(s) : 0, gd = d != 0 ? r.NGEN(d) : 0;
      depth = (gs > gd ? gs : gd) + 1;
      if (depth > 32767) depth = 32767;
    }
    EXPECT_EQ(r.NGEN(i), depth) << "animal " << i;
  }
}

}  // namespace

TEST(PedigreeOrdering, PedigreesThatCanBeOrdered) {
  struct Case {
    const char* name;
    Pedigree parents;
    V32 ord;
    V16 ngen;
  };
  const std::vector<Case> cases = {
      {"no animal", {}, {}, {}},
      {"all founders", {{0, 0}, {0, 0}, {0, 0}}, {1, 2, 3}, {0, 0, 0}},
      {"founders, then one pass", {{0, 0}, {0, 0}, {1, 2}, {3, 0}}, {1, 2, 3, 4}, {0, 0, 1, 2}},
      {"parents listed after their progeny", {{2, 0}, {3, 0}, {0, 0}}, {3, 2, 1}, {2, 1, 0}},
      {"one known parent, either side", {{0, 0}, {0, 1}, {2, 0}}, {1, 2, 3}, {0, 1, 2}},
      {"depth from the deeper parent", {{0, 0}, {1, 0}, {2, 0}, {1, 3}, {3, 1}}, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 3}},
      {"sire equal to dam", {{2, 2}, {3, 0}, {0, 0}}, {3, 2, 1}, {2, 1, 0}},
      {"passes in identifier order", {{4, 0}, {0, 0}, {1, 2}, {2, 0}, {0, 0}}, {2, 5, 4, 1, 3}, {2, 0, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ordered o = order(c.parents);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.ord, c.ord);
    EXPECT_EQ(o.ngen, c.ngen);
    for (size_t i = 0; i < c.parents.size(); ++i) {  // nothing placed loses a parent
      EXPECT_EQ(o.run->PRC(static_cast<int64_t>(i) + 1), c.parents[i].first);
      EXPECT_EQ(o.run->MRC(static_cast<int64_t>(i) + 1), c.parents[i].second);
    }
  }
}

TEST(PedigreeOrdering, AnimalsThatCannotBePlacedAreReleased) {
  struct Case {
    const char* name;
    Pedigree parents;
    V32 released;
    V32 ord;
  };
  const std::vector<Case> cases = {
      {"own sire", {{0, 0}, {2, 1}, {0, 0}}, {2}, {1, 3, 2}},
      {"own dam", {{0, 0}, {1, 2}}, {2}, {1, 2}},
      {"mutual parents", {{0, 0}, {3, 0}, {2, 1}, {0, 0}}, {2, 3}, {1, 4, 2, 3}},
      // Animal 7 loses its placed sire 5 too.
      {"progeny of an animal that is its own ancestor",
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {6, 0}, {5, 6}},
       {6, 7},
       {1, 2, 3, 4, 5, 6, 7}},
      {"a loop of three, and a line placed beside it",
       {{3, 0}, {1, 0}, {2, 0}, {0, 0}, {4, 4}, {5, 1}},
       {1, 2, 3, 6},
       {4, 5, 1, 2, 3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ordered o = order(c.parents);
    // The count, then each released animal with its parents as they were loaded.
    std::string report = error_count(static_cast<int64_t>(c.released.size()));
    for (int32_t i : c.released) report += list_line(i, c.parents[i - 1].first, c.parents[i - 1].second);
    EXPECT_EQ(o.out, report);
    EXPECT_EQ(o.ord, c.ord);
    // A released animal is a founder from now on: no parents, depth 0.
    for (int32_t i : c.released) {
      EXPECT_EQ(o.run->PRC(i), 0) << "animal " << i;
      EXPECT_EQ(o.run->MRC(i), 0) << "animal " << i;
      EXPECT_EQ(o.run->NGEN(i), 0) << "animal " << i;
    }
    expect_valid_order(*o.run);
  }
  EXPECT_EQ(list_line(7, 5, 6), "         7         5         6\n");
}

TEST(PedigreeOrdering, FiftyOnePassesAtMost) {
  {
    SCOPED_TRACE("52 animals listed progeny first: pass 51 places animal 1");
    Ordered o = order(progeny_first_line(52));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.ord, iota(52, 1, -1));
    EXPECT_EQ(o.ngen[0], 51);
  }
  {
    SCOPED_TRACE("53 animals listed progeny first: animal 1 is left");
    Ordered o = order(progeny_first_line(53));
    EXPECT_EQ(o.out, error_count(1) + list_line(1, 2, 0));
    EXPECT_EQ(o.ord, iota(53, 1, -1));
    EXPECT_EQ(o.run->PRC(1), 0);
    EXPECT_EQ(o.ngen[0], 0);
    EXPECT_EQ(o.ngen[1], 51);  // animal 2, placed by pass 51
    EXPECT_EQ(o.ngen[52], 0);
  }
  {
    SCOPED_TRACE("the same line listed parents first, and longer, in one pass");
    Ordered o = order(parents_first_line(200));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.ord, iota(1, 200));
    for (int k = 1; k <= 200; ++k) EXPECT_EQ(o.ngen[k - 1], k - 1);
  }
}

TEST(PedigreeOrdering, OnlyTheFirst99ReleasedAnimalsAreListed) {
  // Odd animals are founders, even ones their own sires: 150 of 300 cannot be placed.
  Pedigree p;
  for (int32_t i = 1; i <= 300; ++i) p.push_back(i % 2 ? std::pair{0, 0} : std::pair{i, i - 1});
  Ordered o = order(p);
  std::string report = error_count(150);
  for (int32_t i = 2; i <= 198; i += 2) report += list_line(i, i, i - 1);
  EXPECT_EQ(o.out, report);  // 99 lines, up to animal 198
  V32 ord = iota(1, 299, 2);
  for (int32_t i : iota(2, 300, 2)) ord.push_back(i);
  EXPECT_EQ(o.ord, ord);
  for (int32_t i = 2; i <= 300; i += 2) {  // listed or not, every one is released
    EXPECT_EQ(o.run->PRC(i), 0);
    EXPECT_EQ(o.run->MRC(i), 0);
  }
}

TEST(PedigreeOrdering, RandomPedigreesKeepTheInvariant) {
  std::mt19937 gen(20240601);
  struct Shape {
    const char* name;
    int n;
    int kind;  // 0: parents before progeny; 1: parents anywhere but no loop; 2: anything
  };
  for (const Shape& s : {Shape{"parents first", 400, 0}, Shape{"shuffled", 400, 1}, Shape{"loops", 400, 2}}) {
    SCOPED_TRACE(s.name);
    // rank[i] orders the animals so that a parent always has a lower rank than its progeny.
    std::vector<int32_t> rank(static_cast<size_t>(s.n) + 1);
    for (int i = 1; i <= s.n; ++i) rank[i] = i;
    if (s.kind == 1) std::shuffle(rank.begin() + 1, rank.end(), gen);
    std::vector<int32_t> by_rank(static_cast<size_t>(s.n) + 1);
    for (int i = 1; i <= s.n; ++i) by_rank[rank[i]] = i;
    Pedigree p;
    for (int i = 1; i <= s.n; ++i) {
      auto pick = [&]() -> int32_t {
        if (gen() % 4 == 0) return 0;
        if (s.kind == 2) return static_cast<int32_t>(gen() % s.n) + 1;
        if (rank[i] == 1) return 0;
        return by_rank[gen() % (rank[i] - 1) + 1];
      };
      p.push_back({pick(), pick()});
    }
    Ordered o = order(p);
    expect_valid_order(*o.run);
    if (s.kind == 0) {
      EXPECT_EQ(o.out, "");
    }
    if (s.kind == 2) {
      EXPECT_EQ(o.out.rfind(" Errors in pedigree file : ", 0), 0u);
    }
  }
}

TEST(PedigreeOrdering, DepthSaturatesAt32767) {
  Ordered o = order(parents_first_line(33000));
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.ord, iota(1, 33000));
  EXPECT_EQ(o.ngen[32766], 32766);  // animal 32767
  EXPECT_EQ(o.ngen[32767], 32767);  // animal 32768
  for (int k = 32768; k < 33000; ++k) ASSERT_EQ(o.ngen[k], 32767) << "animal " << k + 1;
}
