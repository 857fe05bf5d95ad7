// Free-format report lines: a blank before a leading text, numbers in 12, 22 or 24 columns,
// one blank between a number and the text after it, and a field that does not fit on the
// 80 columns of its line starting the next one.
#include "free_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct LineCase {
  const char* name;
  std::vector<FreeItem> items;
  std::string want;
};

// Each case is written with write_free and the captured standard output is compared whole, so
// leading blanks, field widths and every newline must match exactly.
TEST(FreeWriter, Lines) {
  const std::string pct = "Percentage of genes explained by the ";
  // The 8-byte integer fills 22 columns, so "12" gets 20 blanks, then one blank before the text's
  // own leading blank: 1 + 37 + 22 + 1 + 12 = 73 columns, too few for a 24-column real.
  const std::string pct_line1 = " " + pct + blanks(20) + "12" + " " + " ancestors: ";
  // Each real takes 24 columns, so three fit on a line (72) and a fourth would make 96.
  const std::string r45 = "   45.5000000000000     ";
  const std::string r05 = "  0.500000000000000     ";
  const std::string r100 = "   100.000000000000     ";
  const std::string text67(67, 't');  // 1 + 67 + 12 = 80 columns
  // 1 + 68 + 12 = 81, one column past the limit, so the number moves to the next line.
  const std::string text68(68, 't');
  const std::string text600(600, 'u');
  // A text this long must still come out whole on its own line.
  const std::string text100k(100000, 'v');  // beyond the 64 KiB buffer of standard output
  // 40 8-byte integers: three fields of 22 columns to a line.
  std::vector<FreeItem> forty;
  std::string forty_lines;
  for (int k = 1; k <= 40; ++k) {
    forty.push_back(free_i8(k));
    // Numbers 1 to 9 have one digit and get 21 blanks, the rest get 20. A newline follows every
    // third field, since 3 × 22 = 66 fits and 88 does not, and the 40th field closes the last
    // line: 13 full lines plus one makes 14.
    forty_lines += blanks(k < 10 ? 21 : 20) + std::to_string(k) + (k % 3 == 0 || k == 40 ? "\n" : "");
  }
  const std::vector<LineCase> cases = {
      {"meioses line", {free_text("Total number of meioses : "), free_i4(1234)},
       " Total number of meioses : " + blanks(8) + "1234\n"},
      {"descendants line",
       {free_text("Number of descendants with non zero contributions: "), free_i4(2)},
       " Number of descendants with non zero contributions: " + blanks(11) + "2\n"},
      {"generations line", {free_text("Number of cumulated independent generations: "), free_i4(-3)},
       " Number of cumulated independent generations: " + blanks(10) + "-3\n"},
      {"percentage wraps to a line of its own",
       {free_text(pct), free_i8(12), free_text(" ancestors: "), free_r8(45.5)}, pct_line1 + "\n" + r45 + "\n"},
      {"percentage of an empty population",
       {free_text(pct), free_i8(0), free_text(" ancestors: "), free_r8(std::nan(""))},
       " " + pct + blanks(21) + "0" + " " + " ancestors: " + "\n NaN" + blanks(20) + "\n"},
      {"four reals: three fit", {free_r8(45.5), free_r8(0.5), free_r8(100), free_r8(45.5)},
       r45 + r05 + r100 + "\n" + r45 + "\n"},
      {"text starting with a blank keeps it", {free_text(" Sex, birth year start and end")},
       "  Sex, birth year start and end\n"},
      {"number first: no blank", {free_i4(5)}, blanks(11) + "5\n"},
      {"8-byte integer in 22 columns", {free_i8(std::numeric_limits<int64_t>::min())}, "  -9223372036854775808\n"},
      {"4-byte integer in 12 columns", {free_i4(std::numeric_limits<int32_t>::min())}, " -2147483648\n"},
      {"a blank between a number and a following text", {free_i4(5), free_text("abc")}, blanks(11) + "5 abc\n"},
      {"nothing between a text and a number", {free_text("a"), free_i4(1), free_text("b")},
       " a" + blanks(11) + "1 b\n"},
      {"nothing between two texts", {free_text("ab"), free_text("cd")}, " abcd\n"},
      {"nothing between two numbers", {free_i4(1), free_i8(2), free_r8(0.5)}, blanks(11) + "1" + blanks(21) + "2" + r05 + "\n"},
      {"a field ending in column 80 stays",
       {free_text("1234567"), free_r8(0.5), free_r8(0.5), free_r8(0.5)}, " 1234567" + r05 + r05 + r05 + "\n"},
      {"a field ending in column 81 goes",
       {free_text("12345678"), free_r8(0.5), free_r8(0.5), free_r8(0.5)},
       " 12345678" + r05 + r05 + "\n" + r05 + "\n"},
      {"a 12-column field ending in column 80 stays", {free_text(text67), free_i4(7)},
       " " + text67 + blanks(11) + "7\n"},
      {"a 12-column field ending in column 81 goes", {free_text(text68), free_i4(7)},
       " " + text68 + "\n" + blanks(11) + "7\n"},
      {"a text after a wrapped number", {free_r8(0.5), free_r8(0.5), free_r8(0.5), free_r8(0.5), free_text("x")},
       r05 + r05 + r05 + "\n" + r05 + " x\n"},
      // Lines longer than any fixed buffer: a text is written as it stands, whatever follows.
      {"a 600-character text, then numbers on the next line",
       {free_text(text600), free_i4(1), free_i8(2), free_r8(0.5), free_i4(3)},
       " " + text600 + "\n" + blanks(11) + "1" + blanks(21) + "2" + r05 + blanks(11) + "3\n"},
      {"a text longer than the buffer of standard output", {free_text(text100k), free_i4(1)},
       " " + text100k + "\n" + blanks(11) + "1\n"},
      {"40 numbers on 14 lines", forty, forty_lines},
  };
  // One run serves every case, so each comparison relies on take_stdout returning only what the
  // preceding write_free produced.
  auto r = test_run();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_free(r->io.out, c.items);
    EXPECT_EQ(take_stdout(*r), c.want);
  }
}

// These counts pin the width of each report line when the 12-column integer holds its widest
// positive value.
TEST(FreeWriter, ColumnCountsOfTheReportLines) {
  struct Case {
    const char* text;
    size_t columns;
  };
  const std::vector<Case> cases = {
      {"Total number of meioses : ", 39},
      {"Number of descendants with non zero contributions: ", 64},
      {"Number of cumulated independent generations: ", 58},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 2147483647 has ten digits, so it gets two leading blanks inside its 12 columns, e.g. 1 + 26
    // + 12 = 39 for the meioses line.
    write_free(r->io.out, {free_text(c.text), free_i4(2147483647)});
    std::string out = take_stdout(*r);
    // The extra character is the newline that ends the line.
    EXPECT_EQ(out.size(), c.columns + 1);
    EXPECT_EQ(out.back(), '\n');
  }
}

// Each call ends its own line. The second starts with a number, so it gets no leading blank and
// sits directly after the first line's newline.
TEST(FreeWriter, LinesFollowOneAnother) {
  auto r = test_run();
  write_free(r->io.out, {free_text("File name of contributing ancestors ?")});
  write_free(r->io.out, {free_i4(1), free_i4(2)});
  // stdout_of reads everything written in the run, so both calls' output is checked in order.
  EXPECT_EQ(stdout_of(*r), " File name of contributing ancestors ?\n" + blanks(11) + "1" + blanks(11) + "2\n");
}

TEST(FreeWriter, WriteFailureOnStandardOutputIsFatal45) {
  auto r = test_run();
  // The write runs while standard output is full, and the outcome is captured rather than stopping
  // the test.
  Outcome o = on_full_stdout(*r, [&] { write_free(r->io.out, {free_text("Total number of meioses : "), free_i4(3)}); });
  // Only the error reported for the failed write is checked here.
  expect_write_failure_on_stdout(o);
}

}  // namespace
