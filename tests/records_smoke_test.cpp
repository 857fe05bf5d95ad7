/*
 * Checks that a fixed-format line written to the run's output reaches stdout_of.
 */
#include "fixed_writer.h"
#include "test_support.h"

TEST(TestSupport, CapturesStandardOutput) {
  auto r = test_run();
  static const Layout L = parse_layout("(\"x\",I3)");
  write_fixed(r->io.out, L, {fv_int(5)});
  EXPECT_EQ(stdout_of(*r), "x  5\n");
}
