// Fixed-layout records: literals, slashes, repeat counts, the end of a record at the first
// field without a value, text fields, and records written into a 128-character buffer.
#include "fixed_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Writes one record through a run that is made on the first call and kept for every later call,
// then returns only that record's text, since take_stdout empties what it hands back.
std::string record(const char* layout, std::initializer_list<FixedValue> values) {
  static std::unique_ptr<Run> r = test_run();
  write_fixed(r->io.out, parse_layout(layout), values);
  return take_stdout(*r);
}

// One record to check: a name for the trace, the layout text, the values in order, and the whole
// expected output including its final line feed.
struct RecordCase {
  const char* name;
  const char* layout;
  std::vector<FixedValue> values;
  std::string want;
};

// A field too narrow for its value is filled with asterisks: 123456789 has 9 digits for I8, giving
// 8 asterisks, and in 2I5 123456 needs 6 columns, giving "*****". The tie cases show halves going
// to the even digit: 0.03125 becomes 0.0312, but 0.09375 becomes 0.0938.
TEST(FixedWriter, RecordsOnStandardOutput) {
  const std::vector<RecordCase> cases = {
      {"too wide for I8", "(\"Individual\",I8,\" in the list has a too high Id\")", {fv_int(123456789)},
       "Individual******** in the list has a too high Id\n"},
      {"identifier message", "(\"Individual\",I8,\" in the list has a too high Id\")", {fv_int(501)},
       "Individual     501 in the list has a too high Id\n"},
      {"two leading slashes", "(/,/,\"Type name of pedigree file\")", {}, "\n\nType name of pedigree file\n"},
      {"one leading slash", "(/,\"Type name of output file\")", {}, "\nType name of output file\n"},
      {"trailing slash", "(\"x\",/)", {}, "x\n\n"},
      {"only slashes", "(/,/)", {}, "\n\n\n"},
      {"repeat count", "(2I5)", {fv_int(-2015), fv_int(123456)}, "-2015*****\n"},
      {"criteria echo", "(\" Sex of the reference population: \",I6,/,\" Birth year min max            : \",2I5)",
       {fv_int(1), fv_int(2010), fv_int(2014)},
       " Sex of the reference population:      1\n Birth year min max            :  2010 2014\n"},
      {"count line", "(/,/,/,\" Number of individuals : \",I8)", {fv_int(1234)},
       "\n\n\n Number of individuals :     1234\n"},
      {"sequence message", "(/,/,/,\"Animals are not recoded sequentially \",\"or the file not sorted\",/,\" Check row \",I8,\" and animal \",I8)",
       {fv_int(3), fv_int(5)},
       "\n\n\nAnimals are not recoded sequentially or the file not sorted\n Check row        3 and animal        5\n"},
      {"release list line", "(3I10)", {fv_int(7), fv_int(5), fv_int(6)},
       "         7         5         6\n"},
      {"main result row ends after its values", "(I10,F8.5,500F7.4)",
       {fv_int(17), fv_real(0.75f), fv_real(0.5f), fv_real(0.25f)}, "        17 0.75000 0.5000 0.2500\n"},
      {"main result row, ties", "(I10,F8.5,500F7.4)",
       {fv_int(3), fv_real(0.046875f), fv_real(0.03125f), fv_real(0.09375f), fv_real(1.0f)},
       "         3 0.04688 0.0312 0.0938 1.0000\n"},
      {"generation row", "(I10,I8,500I6)", {fv_int(17), fv_int(2), fv_int(1), fv_int(2)},
       "        17       2     1     2\n"},
      {"nodes row", "(I10,I8)", {fv_int(5), fv_int(3)}, "         5       3\n"},
      {"no value for the first field", "(I10,F8.5,500F7.4)", {}, "\n"},
      {"literal before the missing field is written", "(\"a\",I3,\"b\",I3,\"c\")", {fv_int(1)}, "a  1b\n"},
      {"literals after the last field", "(\"a\",I3,\"b\",I3,\"c\")", {fv_int(1), fv_int(2)}, "a  1b  2c\n"},
      {"slash and literal after the last field", "(I3,\"x\",/,\"y\")", {fv_int(1)}, "  1x\ny\n"},
      {"slash before the missing field", "(\"a\",/,I3)", {}, "a\n\n"},
      {"repeat count cut short", "(3I4,\"z\")", {fv_int(1), fv_int(2)}, "   1   2\n"},
      {"2-byte values", "(I6,I6)", {fv_int(int16_t{-32768}), fv_int(int16_t{32767})}, "-32768 32767\n"},
      {"no blanks added between items", "(\"ab\",\"cd\",I1,\"ef\")", {fv_int(0)}, "abcd0ef\n"},
      {"literal with blanks kept", "(\"  a  \")", {}, "  a  \n"},
      {"A writes a short text whole", "(\"[\",A,\"]\")", {fv_text("abc")}, "[abc]\n"},
      {"A writes an empty text", "(\"[\",A,\"]\")", {fv_text("")}, "[]\n"},
      {"Aw truncates", "(\"[\",A4,\"]\")", {fv_text("abcdef")}, "[abcd]\n"},
      {"Aw right-aligns", "(\"[\",A6,\"]\")", {fv_text("ab")}, "[    ab]\n"},
      {"Aw exact", "(\"[\",A3,\"]\")", {fv_text("abc")}, "[abc]\n"},
      {"Aw of an empty text", "(\"[\",A3,\"]\")", {fv_text("")}, "[   ]\n"},
  };
  // One run serves every case; taking the output after each write keeps one case's record out of
  // the next comparison.
  auto r = test_run();
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Wrapping the vector in a span selects the overload that takes a list of FixedValue.
    write_fixed(r->io.out, parse_layout(c.layout), std::span<const FixedValue>(c.values));
    EXPECT_EQ(take_stdout(*r), c.want);
  }
}

// A without a width writes the whole 128-character buffer, the set text plus its blank padding,
// not just the text that was set.
TEST(FixedWriter, AWritesAllOfATextBuffer) {
  TextBuffer name;
  set_text(name, "ped.txt");
  std::string out = record("(\"Input file :\",A)", {fv_text(name)});
  // The literal is 12 characters and the buffer 128, so 140 before the line feed; "ped.txt" leaves
  // 121 blanks.
  EXPECT_EQ(out, "Input file :ped.txt" + blanks(121) + "\n");
  EXPECT_EQ(out.size(), 141u);  // 140 characters and the line feed

  // Aw takes the first w characters of the buffer, trailing blanks included.
  EXPECT_EQ(record("(A9,\"|\")", {fv_text(name)}), "ped.txt  |\n");
}

// The output is read once at the end, so the three records must follow each other with nothing
// between them. The second has one value and ends after I10. In the third, 11 digits overflow I10
// and 9 digits overflow I8, giving 10 plus 8 asterisks.
TEST(FixedWriter, RecordsFollowOneAnother) {
  auto r = test_run();
  // Parsed once and used for all three writes, so a write must leave the layout unchanged.
  const Layout nodes = parse_layout("(I10,I8)");
  write_fixed(r->io.out, nodes, {fv_int(1), fv_int(2)});
  write_fixed(r->io.out, nodes, {fv_int(3)});
  write_fixed(r->io.out, nodes, {fv_int(10000000000), fv_int(100000000)});
  EXPECT_EQ(stdout_of(*r), "         1       2\n         3\n******************\n");
}

// A full row of the main result file and of the generation file: 502 values, every field in
// its columns, one line.
TEST(FixedWriter, FullResultRows) {
  // The leading pair fills I10 and F8.5 (or I8); the loop adds the 500 values for the repeated
  // field.
  std::vector<FixedValue> reals{fv_int(42), fv_real(1.0f)};
  std::vector<FixedValue> gens{fv_int(42), fv_int(0)};
  for (int k = 1; k <= 500; ++k) {
    // All three values are exact in binary, so the expected text does not depend on float error.
    reals.push_back(fv_real(static_cast<float>(k % 3) * 0.03125f));  // 0, 1/32, 1/16
    // 32767 needs 5 digits, so I6 shows it as " 32767" with one blank.
    gens.push_back(fv_int(k % 7 == 0 ? 32767 : k % 5));
  }
  auto r = test_run();
  write_fixed(r->io.out, parse_layout("(I10,F8.5,500F7.4)"), std::span<const FixedValue>(reals));
  std::string main_row = take_stdout(*r);
  // 10 + 8 + 500 × 7 = 3518 columns, plus the line feed.
  ASSERT_EQ(main_row.size(), 3519u);
  EXPECT_EQ(main_row.find('\n'), 3518u);
  EXPECT_EQ(main_row.substr(0, 18), "        42 1.00000");
  const char* want[] = {" 0.0000", " 0.0312", " 0.0625"};
  for (int k = 1; k <= 500; ++k) {
    SCOPED_TRACE(k);
    // The k-th F7.4 field starts at offset 18 + 7(k−1) = 11 + 7k; for k = 1 that is offset 18,
    // just after the F8.5 field.
    EXPECT_EQ(main_row.substr(static_cast<size_t>(11 + 7 * k), 7), want[k % 3]);  // columns 12+7k to 18+7k
  }

  write_fixed(r->io.out, parse_layout("(I10,I8,500I6)"), std::span<const FixedValue>(gens));
  std::string gen_row = take_stdout(*r);
  // 10 + 8 + 500 × 6 = 3018 columns, plus the line feed.
  ASSERT_EQ(gen_row.size(), 3019u);
  EXPECT_EQ(gen_row.find('\n'), 3018u);
  EXPECT_EQ(gen_row.substr(0, 18), "        42       0");
  for (int k = 1; k <= 500; ++k) {
    SCOPED_TRACE(k);
    // The k-th I6 field starts at offset 18 + 6(k−1) = 12 + 6k.
    std::string field = gen_row.substr(static_cast<size_t>(12 + 6 * k), 6);  // columns 13+6k to 18+6k
    EXPECT_EQ(field, k % 7 == 0 ? " 32767" : "     " + std::to_string(k % 5));
  }
}

// A result row written from the cells of a matrix row is the record of the same values passed
// one by one, for every count of cells (a record ends at its last value) and for layouts
// whose fields do not match the cells.
TEST(FixedWriter, ResultRowFromCellsIsTheRecordOfItsValues) {
  // Every eleventh real is zero and every third is nudged by 0.00005 toward a rounding boundary.
  // The integers include 32767 and −7. There are 520 cells, more than the 501 that the wide
  // layouts can take.
  std::vector<float> reals;
  std::vector<int16_t> gens;
  for (int k = 0; k < 520; ++k) {
    reals.push_back(k % 11 == 0 ? 0.0f : 1.0f / static_cast<float>(k + 1) + (k % 3 == 0 ? 0.00005f : 0));
    gens.push_back(static_cast<int16_t>(k % 13 == 0 ? 32767 : k % 13 == 1 ? -7 : k));
  }
  // Two full result layouts, a short one with 3 fields, and one that mixes a literal, a slash and
  // A fields, so cells also meet fields of another kind.
  const char* layouts[] = {"(I10,F8.5,500F7.4)", "(I10,I8,500I6)", "(I3,2F4.1)", "(\"x\",I2,/,A,F7.4,A3,I6)"};
  auto r = test_run();
  for (const char* text : layouts) {
    Layout layout = parse_layout(text);
    // The counts cover no cells, a few, exactly 501, and more than any layout takes.
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{250}, size_t{501}, size_t{520}}) {
      SCOPED_TRACE(std::string(text) + ", " + std::to_string(n) + " cells");
      std::vector<FixedValue> as_reals{fv_int(1234567)}, as_ints{fv_int(-99)};
      // At most 501 cells are copied, because the widest layouts have 502 fields and the leading
      // value takes one.
      for (size_t k = 0; k < n && k < 501; ++k) {
        as_reals.push_back(fv_real(reals[k]));
        as_ints.push_back(fv_int(gens[k]));
      }
      size_t cells = n < 501 ? n : 501;  // never more values than the layout has fields
      // The reference record passes the same values one by one, cut to the layout's field count.
      write_fixed(r->io.out, layout, std::span<const FixedValue>(as_reals.data(), std::min(as_reals.size(), size_t(layout.fields))));
      std::string want_reals = take_stdout(*r);
      // The cell overload takes the leading value apart, so the cells are capped at fields − 1.
      // For "(I3,2F4.1)" that is 2 cells.
      write_fixed(r->io.out, layout, 1234567, std::span<const float>(reals.data(), std::min(cells, size_t(layout.fields) - 1)));
      EXPECT_EQ(take_stdout(*r), want_reals);
      write_fixed(r->io.out, layout, std::span<const FixedValue>(as_ints.data(), std::min(as_ints.size(), size_t(layout.fields))));
      std::string want_ints = take_stdout(*r);
      // The same comparison is made for 2-byte cells against the same integers passed one by one.
      write_fixed(r->io.out, layout, -99, std::span<const int16_t>(gens.data(), std::min(cells, size_t(layout.fields) - 1)));
      EXPECT_EQ(take_stdout(*r), want_ints);
    }
  }
}

// Layout texts that a caller may take from elsewhere: a malformed one is told, not fatal.
TEST(FixedWriter, MalformedLayoutsAreRefused) {
  // The list covers a missing or lone parenthesis, a zero or missing width, F without a valid
  // decimal count (decimals must stay below the width), a zero repeat, a repeat on a slash or
  // literal, an unknown edit letter, a wrong or doubled separator, an unclosed literal, and a
  // trailing blank.
  const char* const malformed[] = {
      "", "(", ")", "I5", "(I5", "I5)", "(I0)", "(I)", "(F5)", "(F5.)", "(F5.5)", "(F5.7)", "(F.2)",
      "(A0)", "(0I5)", "(2/)", "(2\"x\")", "(X5)", "(I5;I6)", "(I5,,I6)", "(\"abc)", "(\"a\"\")", "(I5 )",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    Layout L;
    EXPECT_FALSE(try_parse_layout(text, L));
  }
  // 2148 counts of 999999 fields: more than a count of fields holds.
  std::string many = "(999999I1";
  // 2148 × 999999 = 2,147,997,852, above 2,147,483,647.
  for (int k = 1; k < 2148; ++k) many += ",999999I1";
  Layout L;
  EXPECT_FALSE(try_parse_layout(many + ")", L));
  // Dropping the last ",999999I1" (9 characters) leaves 2147 counts, which is 2,146,997,853 fields
  // and fits.
  EXPECT_TRUE(try_parse_layout(many.substr(0, many.size() - 9) + ")", L));  // 2147 fit
  // items counts every parsed item, literals and slashes included; fields counts values taken,
  // with repeats multiplied. "(I10,F8.5,500F7.4)" gives 3 items and 1 + 1 + 500 = 502 fields.
  struct Good {
    const char* text;
    size_t items;
    int fields;
  };
  const Good good[] = {
      {"()", 0, 0}, {"(/)", 1, 0}, {"(I10,F8.5,500F7.4)", 3, 502}, {"(\"a\"\"b\",A,A3,2I5)", 4, 4},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    Layout L;
    ASSERT_TRUE(try_parse_layout(g.text, L));
    EXPECT_EQ(L.items.size(), g.items);
    EXPECT_EQ(L.fields, g.fields);
  }
}

// ---------------------------------------------------------------------------------------
// Into a text buffer

class FixedWriterBuffer : public ::testing::Test {
 protected:
  // Filling the buffer with 'x' makes any position that a write leaves untouched show up.
  void SetUp() override { std::memset(buf, 'x', kTextLen); }
  TextBuffer buf;
  // Two A fields with nothing between them, so the texts are joined directly.
  const Layout name_layout = parse_layout("(A,A)");
};

// Each write pads the buffer with blanks to 128: 9 + 119, then 15 + 113. A3 cuts "abcdef" to
// "abc".
TEST_F(FixedWriterBuffer, BlankPadsAfterTheRecord) {
  write_fixed(buf, name_layout, {fv_text("out"), fv_text("_nodes")});
  EXPECT_EQ(text_of(buf), "out_nodes" + blanks(119));

  write_fixed(buf, name_layout, {fv_text("my results"), fv_text("_ngen")});
  EXPECT_EQ(text_of(buf), "my results_ngen" + blanks(113));

  write_fixed(buf, parse_layout("(I5,\"-\",A3)"), {fv_int(42), fv_text("abcdef")});
  EXPECT_EQ(text_of(buf), "   42-abc" + blanks(119));
}

// 123 + 5 = 128 fills the buffer exactly. Status −1 means the write returned, and no padding
// follows.
TEST_F(FixedWriterBuffer, ExactlyFullIsAccepted) {
  std::string name(123, 'n');
  EXPECT_EQ(status_of([&] { write_fixed(buf, name_layout, {fv_text(name), fv_text("_ngen")}); }), -1);
  EXPECT_EQ(text_of(buf), name + "_ngen");

  // 122 + 6 = 128 also fits exactly, and it overwrites every character of the previous record.
  std::string shorter(122, 'm');
  write_fixed(buf, name_layout, {fv_text(shorter), fv_text("_nodes")});
  EXPECT_EQ(text_of(buf), shorter + "_nodes");
}

// 124 + 5 = 129 is one over. The whole-buffer case is 128 + 6 = 134.
TEST_F(FixedWriterBuffer, OneCharacterTooManyIsFatal66) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
  };
  TextBuffer whole;
  set_text(whole, "out");  // A writes all 128 characters, trailing blanks too
  const std::vector<Case> cases = {
      {"129 characters", std::string(124, 'n'), "_ngen"},
      {"a whole buffer and a suffix", text_of(whole), "_nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard error is captured so that the form of the message can be checked after the fatal
    // status.
    testing::internal::CaptureStderr();
    int status = status_of([&] { write_fixed(buf, name_layout, {fv_text(c.first), fv_text(c.second)}); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 66);
    // The message starts with the failure prefix; its second line starts with "  in ", and there
    // are exactly two line feeds.
    EXPECT_EQ(err.rfind("ancestry: fatal failure 66: ", 0), 0u) << err;
    size_t nl = err.find('\n');
    ASSERT_NE(nl, std::string::npos) << err;
    EXPECT_EQ(err.substr(nl + 1, 5), "  in ") << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  }
}

// ---------------------------------------------------------------------------------------
// A write that the system refuses

TEST(FixedWriter, WriteFailureOnStandardOutputIsFatal45) {
  auto r = test_run();
  // The write runs while standard output refuses data; the helper checks the outcome of that
  // failed write.
  Outcome o = on_full_stdout(*r, [&] { write_fixed(r->io.out, parse_layout("(\"Type name of output file\")"), {}); });
  expect_write_failure_on_stdout(o);
}

}  // namespace
