// The file of contributing ancestors: the counting reading and the loading of LIST.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ancestor_list.h"
#include "arrays.h"
#include "test_support.h"

namespace {

// Two blanks, the text, the count in 22 columns.
std::string count_line(int64_t nanc) {
  // The count is right-aligned in 22 columns after a 45-character text: a count of 12 gets 20
  // blanks, which makes the 67 characters checked in CountLineLayout.
  std::string digits = std::to_string(nanc);
  return "  Number of contributing ancestors analyzed: " + std::string(22 - digits.size(), ' ') + digits + "\n";
}

// "Individual", the identifier right-aligned in 8 columns, then the tail; wider text gets no
// padding. For "1001": 10 + 4 blanks + 4 digits + 30 tail characters = 48, as checked at the end
// of IdentifierThatNamesNoAnimalStopsWithCode13.
std::string id_record(const std::string& digits, const char* tail) {
  return "Individual" + std::string(digits.size() < 8 ? 8 - digits.size() : 0, ' ') + digits + tail + "\n";
}
const char kTooHigh[] = " in the list has a too high Id";
const char kNotValid[] = " in the list is not a valid Id";

// The run counts `nanim` animals, and its ancestors file anc.txt holds `content`.
void prepare(Run& r, int64_t nanim, const std::string& content) {
  write_file("anc.txt", content);
  set_text(r.STANC, "anc.txt");
  r.NANIM = nanim;
  // -1 is never a list size, so the equality checks fail whenever count_ancestors leaves NANC
  // unset.
  r.NANC = -1;
}

std::vector<int32_t> list_of(const Run& r) {
  std::vector<int32_t> v;
  // LIST is indexed from 1 to its size, not from 0.
  for (int64_t k = 1; k <= r.LIST.size; ++k) v.push_back(r.LIST(k));
  return v;
}

}  // namespace

class AncestorList : public InTempDir {};

TEST_F(AncestorList, CountsAndLoadsOneIdentifierPerRecordInFileOrder) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<int32_t> list;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"blank records only", "\n \n\t\n\n", {}},
      {"order kept", "30\n10\n20\n", {30, 10, 20}},
      {"blank records skipped", "\n5\n\n\n7\n   \n9\n\n", {5, 7, 9}},
      {"first value of a record", "17 23\n18,24\n19\t25 26\n", {17, 18, 19}},
      {"duplicates kept", "4\n4\n1\n4\n", {4, 4, 1, 4}},
      {"NANIM accepted", "1000\n1\n", {1000, 1}},
      {"last record without a line feed", "3\n2", {3, 2}},
      {"a real number is cut toward zero", "12.9\n1e2\n+7\n007\n", {12, 100, 7, 7}},
  };
  auto r = test_run();  // one run for every case: each reading starts afresh
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With NANIM 1000, every identifier in these cases names an animal, including 1000 itself.
    prepare(*r, 1000, c.file);
    // The counting pass prints only the count line and must close the file before returning.
    Outcome o = outcome_of(*r, [&] { count_ancestors(*r); });
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(r->NANC, static_cast<int64_t>(c.list.size()));
    EXPECT_EQ(o.out, count_line(r->NANC));
    EXPECT_FALSE(r->io.file.open);
    // LIST gets its NANC entries only here, so the second reading fills exactly as many entries as
    // the first reading counted.
    allocate_arrays(*r);
    o = outcome_of(*r, [&] { load_ancestors(*r); });
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(list_of(*r), c.list);
    EXPECT_FALSE(r->io.file.open);
  }
}

TEST_F(AncestorList, CountLineLayout) {
  auto r = test_run();
  prepare(*r, 50, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
  Outcome o = outcome_of(*r, [&] { count_ancestors(*r); });
  ASSERT_EQ(o.status, -1);
  // 12 is two digits, so 20 blanks fill the 22 columns.
  const std::string expected = "  Number of contributing ancestors analyzed: " + std::string(20, ' ') + "12\n";
  EXPECT_EQ(expected.size(), 68u);  // 67 characters and the line feed
  EXPECT_EQ(o.out, expected);
}

TEST_F(AncestorList, IdentifierThatNamesNoAnimalStopsWithCode13) {
  struct Case {
    const char* name;
    int64_t nanim;
    const char* file;
    std::string record;
  };
  // An identifier of nine or more digits does not fit the 8 columns and is shown as eight
  // asterisks, as in the "nine digits" and "beyond 4 bytes" cases. An identifier above NANIM,
  // including any value when NANIM is 0, is "too high"; 0 and negatives are "not a valid Id".
  const std::vector<Case> cases = {
      {"NANIM + 1", 1000, "1000\n1001\n5\n", id_record("1001", kTooHigh)},
      {"after blank records", 10, "\n\n3\n\n11 2\n", id_record("11", kTooHigh)},
      {"eight digits", 1000, "12345678\n", id_record("12345678", kTooHigh)},
      {"nine digits", 1000, "123456789\n", id_record("********", kTooHigh)},
      {"beyond 4 bytes", 1000, "4294967297\n", id_record("********", kTooHigh)},
      {"empty pedigree", 0, "1\n", id_record("1", kTooHigh)},
      {"zero", 1000, "5\n0\n", id_record("0", kNotValid)},
      {"negative", 1000, "-5\n", id_record("-5", kNotValid)},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(*r, c.nanim, c.file);
    Outcome o = outcome_of(*r, [&] { count_ancestors(*r); });
    EXPECT_EQ(o.status, 13);
    // Only the record: no count line follows.
    EXPECT_EQ(o.out, c.record);
    // The stop code also goes to standard error, as stop_run does for codes 10 to 13.
    EXPECT_EQ(o.err, "13\n");
    EXPECT_FALSE(r->io.file.open);
  }
  EXPECT_EQ(id_record("1001", kTooHigh).size(), 49u);  // 48 characters and the line feed
}

TEST_F(AncestorList, MissingOrUnreadableFileIsFailure44) {
  std::filesystem::create_directory("adir");
  // A name that does not exist and a folder both fail the opening for reading with code 44, before
  // any line is written.
  for (const char* name : {"missing.txt", "adir"}) {
    SCOPED_TRACE(name);
    auto r = test_run();
    set_text(r->STANC, name);
    r->NANIM = 10;
    Outcome o = outcome_of(*r, [&] { count_ancestors(*r); });
    EXPECT_EQ(o.status, 44);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ancestry: fatal failure 44: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(std::string(", on ") + name + "\n  in "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("count_ancestors"), std::string::npos) << o.err;
  }
  // The failed reading must not create the file it looked for.
  EXPECT_FALSE(std::filesystem::exists("missing.txt"));
}

TEST_F(AncestorList, MalformedValueIsAFatalFailure) {
  struct Case {
    const char* file;
    int status;
    const char* where;
  };
  // 59 covers text that is not a number. 64 covers a value of 2^63, one above the largest 8-byte
  // integer, and a record starting with a quote. Each message gives the file name and the line of
  // the bad value.
  const std::vector<Case> cases = {
      {"3\nA12\n", 59, ": 'A12', on anc.txt line 2"},
      {"3\n9223372036854775808\n", 64, ": '9223372036854775808', on anc.txt line 2"},
      {"3\n'4\n5\n", 64, ": ''4', on anc.txt line 2"},  // a stray quote loses no ancestor silently
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = test_run();
    prepare(*r, 100, c.file);
    Outcome o = outcome_of(*r, [&] { count_ancestors(*r); });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ancestry: fatal failure " + std::to_string(c.status) + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(std::string(c.where) + "\n  in read_free <- count_ancestors\n"), std::string::npos) << o.err;
  }
}

TEST_F(AncestorList, FileShortenedBetweenTheReadingsRunsOutOfInput) {
  auto r = test_run();
  prepare(*r, 100, "1\n2\n3\n");
  ASSERT_EQ(status_of([&] { count_ancestors(*r); }), -1);
  allocate_arrays(*r);
  write_file("anc.txt", "1\n2\n");
  Outcome o = outcome_of(*r, [&] { load_ancestors(*r); });
  EXPECT_EQ(o.status, 24);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find(", on anc.txt line 2\n  in read_free <- load_ancestors\n"), std::string::npos) << o.err;
}
