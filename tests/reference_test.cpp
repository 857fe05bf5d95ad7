// The reference population: by sex and birth years among animals with both parents known,
// or from a file of identifiers; then its size line.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "arrays.h"
#include "driver.h"
#include "ordering.h"
#include "reference.h"
#include "test_support.h"

namespace {

// One pedigree record as load_herd stores it: sire in PRC, dam in MRC, year in ANN, sex in SEX,
// with 0 for a parent that is unknown.
struct Animal {
  int32_t sire, dam;
  int16_t year, sex;
};

// 48 characters long, as SizeLineLayout checks, followed by an 8-column count.
const char kSizeText[] = " Size of reference population (known parents) : ";

// Right-aligns the count in 8 columns; for example, 1234 gives four spaces then "1234" after the
// 48-character text.
std::string size_line(int64_t n) {
  std::string digits = std::to_string(n);
  return kSizeText + std::string(8 - digits.size(), ' ') + digits + "\n";
}

// "Individual", then the identifier right-aligned in 8 columns, then a 30-character tail: 10 + 8 +
// 30 = 48 characters before the line feed.
std::string id_record(const std::string& digits, const char* tail) {
  return "Individual" + std::string(8 - digits.size(), ' ') + digits + tail + "\n";
}
// kTooHigh is for identifiers above NANIM; kNotValid is for zero and negative identifiers.
const char kTooHigh[] = " in the list has a too high Id";
const char kNotValid[] = " in the list is not a valid Id";

// Loads the pedigree into the run, with the initial values and the order, as the selection
// finds it; `reference` is STREF.
void load_herd(Run& r, const std::vector<Animal>& animals, const std::string& reference) {
  set_text(r.STREF, reference);
  r.NANIM = static_cast<int64_t>(animals.size());
  // -1 is never a valid count, so each later NREF check sees only a value the selection wrote.
  r.NREF = -1;
  // The arrays are sized from NANIM, so NANIM must be set before allocation and before the fields
  // are filled.
  allocate_arrays(r);
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    const Animal& a = animals[i - 1];
    r.PRC(i) = a.sire;
    r.MRC(i) = a.dam;
    r.ANN(i) = a.year;
    r.SEX(i) = a.sex;
  }
  // The initial values come before the ordering; the ordering releases animals such as 12 and 13
  // in kHerd, which then lose their parents.
  initial_values(r);
  order_pedigree(r);
}

// n animals with no known parents, one year and one sex; the file tests use them because a listed
// identifier is marked without those checks.
void load_founders(Run& r, int64_t n, const std::string& reference) {
  load_herd(r, std::vector<Animal>(static_cast<size_t>(n), Animal{0, 0, 2017, 2}), reference);
}

// outcome_of gives the status, the standard output and the standard error; a finished selection
// shows status -1, and a fatal failure shows its code.
Outcome select(Run& r) { return outcome_of(r, [&] { select_reference(r); }); }

// Flags must be 0 or -1; bit 1 picks -1, and members come back in increasing identifier order
// whatever order the file lists them in.
std::vector<int32_t> members(const Run& r) {
  std::vector<int32_t> v;
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    int32_t flag = r.POP(i);
    EXPECT_TRUE(flag == 0 || flag == -1) << "animal " << i << " flag " << flag;
    if (flag & 1) v.push_back(static_cast<int32_t>(i));
  }
  return v;
}

// Candidates for the criteria: year, sex and both parents decide.
const std::vector<Animal> kHerd = {
    {0, 0, 2017, 2},    // 1: founder
    {0, 0, 2017, 2},    // 2: founder
    {1, 2, 2015, 2},    // 3: first year of the default range
    {1, 2, 2020, 2},    // 4: last year of the default range
    {1, 2, 2014, 2},    // 5
    {1, 2, 2021, 2},    // 6
    {1, 0, 2017, 2},    // 7: unknown dam
    {0, 2, 2017, 2},    // 8: unknown sire
    {1, 2, 2017, 1},    // 9: sex 1
    {1, 2, 2017, 0},    // 10: sex 0
    {1, 2, 2017, 2},    // 11
    {12, 2, 2017, 2},   // 12: its own sire, released by the ordering
    {12, 1, 2017, 2},   // 13: its progeny, released too
    {1, 2, -5, 2},      // 14: a negative year
};

}  // namespace

class ReferencePopulation : public InTempDir {};

TEST_F(ReferencePopulation, CriteriaSelectAnimalsWithBothParentsKnown) {
  struct Case {
    int32_t sex, first, last;
    std::vector<int32_t> members;
  };
  // Sex must equal SEXREF and the year must lie in ANNMIN..NUMF, both ends included; 12 and 13
  // fall out despite listed parents because the ordering released them.
  const std::vector<Case> cases = {
      {2, 2015, 2020, {3, 4, 11}},  // both ends of the range belong to it
      {1, 2015, 2020, {9}},
      {0, 2015, 2020, {10}},
      {2, 2017, 2017, {11}},         // a range of one year
      {2, 2014, 2014, {5}},
      {2, 2021, 2021, {6}},
      {2, -10, 0, {14}},             // years compared with their sign
      {2, 2030, 2040, {}},
  };
  auto r = test_run();  // one run for every case: each selection starts afresh
  for (const Case& c : cases) {
    SCOPED_TRACE("sex " + std::to_string(c.sex) + ", years " + std::to_string(c.first) + " to " +
                 std::to_string(c.last));
    // load_herd allocates afresh and resets NREF, so no marks carry over from the previous case.
    load_herd(*r, kHerd, "no");
    r->SEXREF = c.sex;
    r->ANNMIN = c.first;
    r->NUMF = c.last;
    Outcome o = select(*r);
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(members(*r), c.members);
    EXPECT_EQ(r->NREF, static_cast<int32_t>(c.members.size()));
    // Standard output holds only the size line, which matches NREF.
    EXPECT_EQ(o.out, size_line(r->NREF));
    EXPECT_EQ(o.err, "");
  }
}

// With no animals the selection still succeeds and prints a count of 0.
TEST_F(ReferencePopulation, CriteriaWithoutAnimals) {
  auto r = test_run();
  load_herd(*r, {}, "no");
  Outcome o = select(*r);
  ASSERT_EQ(o.status, -1);
  EXPECT_EQ(r->NREF, 0);
  EXPECT_EQ(o.out, size_line(0));
}

TEST_F(ReferencePopulation, FileMarksEachListedAnimalOnce) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<int32_t> members;
  };
  const std::vector<Case> cases = {
      {"a repeat counts once", "5\n9\n5\n", {5, 9}},
      {"NANIM accepted", "12\n", {12}},
      {"empty file", "", {}},
      {"blank records only", "\n\n \t\n", {}},
      {"blank records between", "\n4\n\n\n3\n\n", {3, 4}},
      {"first value of a record", "3 7 8\n6,7\n", {3, 6}},
      {"a real number is cut toward zero", "2.7\n", {2}},
      {"no test of parents, sex or year", "1\n8\n12\n", {1, 8, 12}},  // 12 was released
  };
  // Animal 11 has year 0 and sex 0, and 12 is its own sire: both are accepted from the file, since
  // parents, sex and year are not tested.
  std::vector<Animal> herd(kHerd.begin(), kHerd.begin() + 10);
  herd.push_back({0, 0, 0, 0});      // 11
  herd.push_back({12, 0, 1900, 9});  // 12: its own sire, released
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("ref.txt", c.file);
    load_herd(*r, herd, "ref.txt");
    Outcome o = select(*r);
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(members(*r), c.members);
    EXPECT_EQ(r->NREF, static_cast<int32_t>(c.members.size()));
    EXPECT_EQ(o.out, size_line(r->NREF));
    EXPECT_EQ(o.err, "");
    // The reference file is closed again after a successful read.
    EXPECT_FALSE(r->io.file.open);
  }
}

TEST_F(ReferencePopulation, IdentifierThatNamesNoAnimalStopsWithCode12) {
  struct Case {
    const char* name;
    int64_t nanim;
    const char* file;
    std::string record;
  };
  // A nine-digit identifier overflows the 8-column field and prints as asterisks; the cases show
  // zero and negative identifiers get the other tail.
  const std::vector<Case> cases = {
      {"NANIM + 1", 500, "501\n", id_record("501", kTooHigh)},
      {"after members", 10, "3\n\n4\n10\n11\n5\n", id_record("11", kTooHigh)},
      {"nine digits", 10, "123456789\n", id_record("********", kTooHigh)},
      {"zero", 10, "2\n0\n", id_record("0", kNotValid)},
      {"negative", 10, "-4\n", id_record("-4", kNotValid)},
      {"no animals", 0, "1\n", id_record("1", kTooHigh)},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("ref.txt", c.file);
    load_founders(*r, c.nanim, "ref.txt");
    Outcome o = select(*r);
    EXPECT_EQ(o.status, 12);
    // Standard error holds only the code, and standard output holds the offending record with no
    // size line.
    EXPECT_EQ(o.out, c.record);  // no size line
    EXPECT_EQ(o.err, "12\n");
    EXPECT_FALSE(r->io.file.open);
  }
  EXPECT_EQ(id_record("501", kTooHigh).size(), 49u);  // 48 characters and the line feed
}

TEST_F(ReferencePopulation, SizeLineLayout) {
  std::string file;
  // Identifiers are listed from NANIM down to 1, so every animal is marked even though the list
  // runs in reverse order.
  for (int i = 1234; i >= 1; --i) file += std::to_string(i) + "\n";
  write_file("ref.txt", file);
  auto r = test_run();
  load_founders(*r, 1234, "ref.txt");
  Outcome o = select(*r);
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(std::string(kSizeText).size(), 48u);
  EXPECT_EQ(o.out, std::string(kSizeText) + "    1234\n");
  EXPECT_EQ(members(*r).size(), 1234u);
}

TEST_F(ReferencePopulation, MissingOrUnreadableFileIsFailure44) {
  std::filesystem::create_directory("adir");
  // A missing name and a directory both fail to open with code 44, and the message names the file
  // and the calling function.
  for (const char* name : {"missing.txt", "adir"}) {
    SCOPED_TRACE(name);
    auto r = test_run();
    load_founders(*r, 5, name);
    Outcome o = select(*r);
    EXPECT_EQ(o.status, 44);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ancestry: fatal failure 44: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(std::string(", on ") + name + "\n  in "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("select_reference"), std::string::npos) << o.err;
  }
  // The failed open leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists("missing.txt"));
}

TEST_F(ReferencePopulation, MalformedIdentifierIsAFatalFailure) {
  write_file("ref.txt", "3\nx4\n");
  auto r = test_run();
  load_founders(*r, 5, "ref.txt");
  Outcome o = select(*r);
  EXPECT_EQ(o.status, 59);
  EXPECT_EQ(o.out, "");
  // The failure quotes the bad text, the file and line, and the call chain read_free <-
  // select_reference.
  EXPECT_NE(o.err.find(": 'x4', on ref.txt line 2\n  in read_free <- select_reference\n"), std::string::npos) << o.err;
}
