// The run-wide arrays: the memory estimate line and the one allocation of every array.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arrays.h"
#include "columns.h"
#include "test_support.h"

namespace {

struct Allocation {
  int status;
  std::string out;
  std::string err;
};

Allocation allocate(int64_t nanim, int64_t nanc) {
  auto r = test_run();
  r->NANIM = nanim;
  r->NANC = nanc;
  testing::internal::CaptureStderr();
  int status = status_of([&] { allocate_arrays(*r); });
  std::string err = testing::internal::GetCapturedStderr();
  return {status, stdout_of(*r), err};
}

// The estimate line as it must read: a blank, the text, the value in 22 columns.
std::string estimate_line(int64_t gb) {
  std::string digits = std::to_string(gb);
  return " Memory required for allocation (Gb) : " + std::string(22 - digits.size(), ' ') + digits + "\n";
}

// The line of the fatal failure, from what standard error received (a sanitizer may add
// lines of its own).
std::string failure_line(const std::string& err) {
  size_t at = err.find("ancestry: fatal failure ");
  if (at == std::string::npos) return "";
  return err.substr(at);
}

}  // namespace

TEST(MemoryEstimate, IntegerFormulaWithItsOwnConstants) {
  struct Case {
    int64_t nanim, nanc, gb;
  };
  const std::vector<Case> cases = {
      {3000000, 55, 2},     // 358 x 3,000,000 is 1,074,000,000 exactly
      {2999999, 55, 1},     // one animal fewer drops below the divisor
      {1000000, 1000, 6},   // 6,028,000,000 / 1,074,000,000 = 5, plus 1
      {0, 0, 1},
      {0, 123456, 1},
      {38357143, 0, 2},     // 28 bytes per animal without ancestors: 1,074,000,004
      {38357142, 0, 1},     // 1,073,999,976
      {2147483647, 500, 6055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NANIM " + std::to_string(c.nanim) + ", NANC " + std::to_string(c.nanc));
    EXPECT_EQ(memory_estimate(c.nanim, c.nanc), c.gb);
  }
}

TEST(MemoryEstimate, LineOfEstimateOneIs61Characters) {
  auto r = test_run();
  r->NANIM = 10;
  r->NANC = 2;
  allocate_arrays(*r);
  const std::string line = " Memory required for allocation (Gb) : " + std::string(21, ' ') + "1\n";
  EXPECT_EQ(line.size(), 62u);
  EXPECT_EQ(stdout_of(*r), line);
}

TEST(ArrayAllocation, BoundsFollowTheCounts) {
  struct Case {
    int64_t nanim, nanc;
  };
  const std::vector<Case> cases = {{5, 3}, {7, 0}, {0, 4}, {0, 0}, {3, 600}};
  auto r = test_run();  // one run for every case: each allocation replaces the arrays
  for (const Case& c : cases) {
    SCOPED_TRACE("NANIM " + std::to_string(c.nanim) + ", NANC " + std::to_string(c.nanc));
    sink_flush(r->io.out);
    ASSERT_EQ(ftruncate(r->io.out.fd, 0), 0);
    lseek(r->io.out.fd, 0, SEEK_SET);
    r->NANIM = c.nanim;
    r->NANC = c.nanc;
    ASSERT_EQ(status_of([&] { allocate_arrays(*r); }), -1);
    for (int64_t size : {r->PRC.size, r->MRC.size, r->ORD.size, r->PROB.size, r->ANN.size, r->SEX.size,
                         r->NGEN.size, r->POP.size, r->NBGEN.size})
      EXPECT_EQ(size, c.nanim);
    EXPECT_EQ(r->LIST.size, c.nanc);
    // Every entry can be written: the first and the last of each array.
    if (c.nanim > 0) {
      r->PRC(1) = r->PRC(c.nanim) = 1;
      r->PROB(c.nanim) = 0.5;
      r->NGEN(c.nanim) = 3;
    }
    if (c.nanc > 0) r->LIST(c.nanc) = 1;
    EXPECT_EQ(stdout_of(*r), estimate_line(memory_estimate(c.nanim, c.nanc)));
  }
}

TEST(ArrayAllocation, ManyAncestorsNeedOnlyTheirList) {
  // The matrices wait for the result rows; the list of 25,000,000 ancestors takes 100 megabytes.
  auto r = test_run();
  r->NANIM = 40000;
  r->NANC = 25000000;
  ASSERT_EQ(status_of([&] { allocate_arrays(*r); }), -1);
  EXPECT_EQ(r->LIST.size, 25000000);
  EXPECT_EQ(stdout_of(*r), estimate_line(5587));
}

TEST(ArrayAllocation, ResultRowsHaveColumns0ToAtMost500) {
  struct Case {
    int64_t nanim, nanc, rows, columns;
  };
  // At NANC + 1 columns the matrices of the last case would take 150 gigabytes.
  const std::vector<Case> cases = {
      {5, 3, 2, 4}, {7, 0, 7, 1}, {3, 500, 3, 501}, {3, 501, 1, 501}, {40000, 25000000, 40000, 501}, {9, 4, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NANIM " + std::to_string(c.nanim) + ", NANC " + std::to_string(c.nanc));
    auto r = test_run();
    r->NANIM = c.nanim;
    r->NANC = c.nanc;
    allocate_arrays(*r);
    for (int64_t i = 1; i <= c.nanim; ++i) r->PRC(i) = r->MRC(i) = 0;
    ASSERT_EQ(status_of([&] { allocate_result_rows(*r, c.rows); }), -1);
    EXPECT_EQ(r->KEPT.size, c.rows);
    for (auto* m : {&r->PROBU.rows, &r->NGENU.rows}) EXPECT_EQ(*m, c.rows);
    for (auto* m : {&r->PROBU.cols, &r->NGENU.cols}) EXPECT_EQ(*m, c.columns);
    if (c.rows > 0) {
      r->PROBU(1, 0) = r->PROBU(c.rows, c.columns - 1) = 0.25f;
      r->NGENU(c.rows, c.columns - 1) = 2;
    }
  }
}

TEST(ArrayAllocation, MemoryThatCannotBeObtainedIsFailure41AfterTheEstimate) {
  struct Case {
    int64_t nanim, nanc;
  };
  const std::vector<Case> cases = {
      {1000, 10000000000000},   // the ancestor list alone: 40 terabytes
      {2000, 100000000000000},  // 400 terabytes, beyond any address space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NANIM " + std::to_string(c.nanim) + ", NANC " + std::to_string(c.nanc));
    Allocation a = allocate(c.nanim, c.nanc);
    EXPECT_EQ(a.status, 41);
    // The estimate line is the last line on standard output.
    EXPECT_EQ(a.out, estimate_line(memory_estimate(c.nanim, c.nanc)));
    std::string line = failure_line(a.err);
    EXPECT_EQ(line.rfind("ancestry: fatal failure 41: ", 0), 0u) << a.err;
    EXPECT_NE(line.find("memory"), std::string::npos) << line;
    EXPECT_NE(line.find("\n  in allocate_arrays\n"), std::string::npos) << line;
  }
}

TEST(ArrayAllocation, ResultRowsThatCannotBeHadAreFailure41) {
  // 2,000,000,000 rows of 501 columns: 4 terabytes for PROBU, the first block taken, which
  // fails at once, with nothing mapped before it.
  auto r = test_run();
  r->NANIM = 10;
  r->NANC = 600;
  allocate_arrays(*r);
  for (int64_t i = 1; i <= 10; ++i) r->PRC(i) = r->MRC(i) = 0;
  take_stdout(*r);
  Outcome o = outcome_of(*r, [&] { allocate_result_rows(*r, 2000000000); });
  EXPECT_EQ(o.status, 41);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(failure_line(o.err).rfind("ancestry: fatal failure 41: insufficient memory for array PROBU,", 0), 0u)
      << o.err;
}

TEST(ArrayAllocation, SizeWhoseByteCountOverflowsIsFailure179) {
  struct Case {
    int64_t nanim, nanc;
  };
  const std::vector<Case> cases = {
      {0, (int64_t{1} << 62) + 1},  // 4 bytes x NANC for the ancestor list
      {0, INT64_MAX},
      {int64_t{1} << 62, 0},         // 4 bytes x NANIM for the sires
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NANIM " + std::to_string(c.nanim) + ", NANC " + std::to_string(c.nanc));
    Allocation a = allocate(c.nanim, c.nanc);
    EXPECT_EQ(a.status, 179);
    // Only the estimate line, whatever value it shows for counts this large.
    EXPECT_EQ(a.out.rfind(" Memory required for allocation (Gb) : ", 0), 0u) << a.out;
    EXPECT_EQ(a.out.size(), 62u) << a.out;
    std::string line = failure_line(a.err);
    EXPECT_EQ(line.rfind("ancestry: fatal failure 179: ", 0), 0u) << a.err;
    EXPECT_NE(line.find("overflow"), std::string::npos) << line;
    EXPECT_NE(line.find("\n  in allocate_arrays\n"), std::string::npos) << line;
  }
}
