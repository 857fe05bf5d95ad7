// The pedigree file: the counting pass with its sequence check, and the loading pass.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arrays.h"
#include "free_reader.h"
#include "pedigree_file.h"
#include "test_support.h"

namespace {

std::string count_line(const std::string& digits) {
  return "\n\n\n Number of individuals : " + std::string(8 - digits.size(), ' ') + digits + "\n";
}

std::string sequence_message(const std::string& row, const std::string& animal) {
  return "\n\n\nAnimals are not recoded sequentially or the file not sorted\n Check row " +
         std::string(8 - row.size(), ' ') + row + " and animal " + std::string(8 - animal.size(), ' ') +
         animal + "\n";
}

const char kBoundMessage[] =
    "\n\n\nAnimal, sire or dam Id larger than parameter NT \n"
    " If Ids are correct, increase NT in blk and recompile the program\n";

// Counts the pedigree file ped.txt in the run and allocates the arrays; every parent, year
// and sex entry then holds a mark that no record stores. `reference` is STREF.
void load_counted(Run& r, const std::string& pedigree, const std::string& reference = "ref.txt") {
  write_file("ped.txt", pedigree);
  set_text(r.STR, "ped.txt");
  set_text(r.STREF, reference);
  count_pedigree(r);
  allocate_arrays(r);
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    r.PRC(i) = r.MRC(i) = -99;
    r.ANN(i) = r.SEX(i) = -99;
  }
}

template <class T>
std::vector<T> entries(const Array<T>& a) {
  std::vector<T> v;
  for (int64_t i = 1; i <= a.size; ++i) v.push_back(a(i));
  return v;
}

using V32 = std::vector<int32_t>;
using V16 = std::vector<int16_t>;

}  // namespace

class PedigreeCount : public InTempDir {};

TEST_F(PedigreeCount, CountsRecordsAndWritesTheCountLine) {
  struct Case {
    const char* name;
    const char* file;
    int64_t nanim;
  };
  const std::vector<Case> cases = {
      {"three records", "1 0 0\n2 -1 0\n3 1 2\n", 3},
      {"blank lines are no records", "\n1 0 0\n\n   \n\t\n2 0 0\n\n\n", 2},
      {"empty file", "", 0},
      {"last record without a line feed", "1\n2\n3", 3},
      {"only the first value is checked", "1 9 9 9\n2,8,8\n3 0 0 x\n", 3},
      {"commas and tabs", "1,0,0\n2\t0\t0\n", 2},
      {"real numbers are cut toward zero", "1\n2.9\n3e0\n+4\n005\n", 5},
  };
  auto r = test_run();  // one run for every case: each reading starts afresh
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("ped.txt", c.file);
    set_text(r->STR, "ped.txt");
    r->NANIM = -1;
    Outcome o = outcome_of(*r, [&] { count_pedigree(*r); });
    EXPECT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(r->NANIM, c.nanim);
    EXPECT_EQ(o.out, count_line(std::to_string(c.nanim)));
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(r->io.file.open);
  }
}

TEST_F(PedigreeCount, RecordOutOfSequenceStopsWithCode10) {
  struct Case {
    const char* name;
    const char* file;
    const char* row;
    const char* animal;
  };
  const std::vector<Case> cases = {
      {"first record 2", "2 0 0\n1 0 0\n", "1", "2"},
      {"a gap", "1 0 0\n2 0 0\n4 0 0\n3 0 0\n", "3", "4"},
      {"a repeat", "1 0 0\n2 0 0\n2 0 0\n", "3", "2"},
      {"blank lines keep the positions", "1\n\n\n2\n\n5\n", "3", "5"},
      {"a negative identifier", "-1 0 0\n", "1", "-1"},
      // Equal to the row in the low 32 bits only: the comparison is of 8-byte values.
      {"4294967297 as first record", "4294967297 0 0\n", "1", "********"},
      {"4294967298 as second record", "1\n4294967298\n", "2", "********"},
      {"a real number is cut toward zero", "1\n3.9\n", "2", "3"},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("ped.txt", c.file);
    set_text(r->STR, "ped.txt");
    Outcome o = outcome_of(*r, [&] { count_pedigree(*r); });
    EXPECT_EQ(o.status, 10);
    EXPECT_EQ(o.out, sequence_message(c.row, c.animal));
    EXPECT_EQ(o.err, "10\n");
    EXPECT_FALSE(r->io.file.open);
  }
}

// A record that leaves a value it needs empty would take the previous record's: a CSV
// export with an empty dam gave animal 11 the dam of animal 10.
TEST_F(PedigreeCount, EmptyValueIsFailure59AtItsRecord) {
  struct Case {
    const char* name;
    const char* reference;  // STREF: "no" reads five values a record
    const char* file;
    const char* message;    // the first line on standard error
    const char* step;       // the reading that fails
  };
  const char* kParent = " (an unknown parent is written 0)";
  const std::vector<Case> cases = {
      {"an empty dam in a CSV export", "no", "1,0,0,2010,1\n2,0,0,2011,2\n3,1,,2018,2\n",
       "dam%s: '3,1,,2018,2', on ped.txt line 3", "load_pedigree"},
      {"a comma first", "ref", "1 0 0\n2 0 0\n,3 1 2\n", "identifier: ',3 1 2', on ped.txt line 3", "count_pedigree"},
      {"a slash first", "ref", "1 0 0\n\n/ 2 0 0\n", "identifier: '/ 2 0 0', on ped.txt line 3", "count_pedigree"},
      {"an empty sire", "ref", "1 0 0\n2 1 0\n3,,2\n", "sire%s: '3,,2', on ped.txt line 3", "load_pedigree"},
      {"a slash before the dam", "ref", "1 0 0\n2 1/ 0\n", "dam%s: '2 1/ 0', on ped.txt line 2", "load_pedigree"},
      {"repeated nulls", "ref", "1 2*\n", "sire%s: '1 2*', on ped.txt line 1", "load_pedigree"},
      {"an empty birth year", "no", "1 0 0,,2\n", "birth year: '1 0 0,,2', on ped.txt line 1", "load_pedigree"},
      {"a slash before the sex code", "no", "1 0 0 2018/\n", "sex code: '1 0 0 2018/', on ped.txt line 1",
       "load_pedigree"},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("ped.txt", c.file);
    set_text(r->STR, "ped.txt");
    set_text(r->STREF, c.reference);
    Outcome o = outcome_of(*r, [&] {
      count_pedigree(*r);
      allocate_arrays(*r);
      load_pedigree(*r);
    });
    EXPECT_EQ(o.status, 59);
    char line[256];
    std::snprintf(line, sizeof line, c.message, kParent);
    EXPECT_EQ(o.err, std::string("ancestry: fatal failure 59: a record without a value for the ") + line +
                         "\n  in read_free <- " + c.step + "\n");
  }
  // Values beyond those a record needs are never read, empty or not.
  write_file("ped.txt", "1 0 0,,\n2 1 1 /\n");
  set_text(r->STREF, "ref");
  EXPECT_EQ(status_of([&] {
              count_pedigree(*r);
              allocate_arrays(*r);
              load_pedigree(*r);
            }),
            -1);
}

TEST_F(PedigreeCount, MissingOrUnreadableFileIsFailure44) {
  std::filesystem::create_directory("adir");
  for (const char* name : {"missing.txt", "adir"}) {
    SCOPED_TRACE(name);
    auto r = test_run();
    set_text(r->STR, name);
    Outcome o = outcome_of(*r, [&] { count_pedigree(*r); });
    EXPECT_EQ(o.status, 44);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ancestry: fatal failure 44: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(std::string(", on ") + name + "\n  in "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("count_pedigree"), std::string::npos) << o.err;
  }
  EXPECT_FALSE(std::filesystem::exists("missing.txt"));  // an input file is never created
}

TEST_F(PedigreeCount, MalformedIdentifierIsAFatalFailure) {
  struct Case {
    const char* file;
    int status;
    const char* where;  // the end of the message's first line
  };
  const std::vector<Case> cases = {
      {"1\nA2\n", 59, ": 'A2', on ped.txt line 2"},
      {"1\n\n\n99999999999999999999\n", 64, ": '99999999999999999999', on ped.txt line 4"},
      {"1\n2\n3\n'4\n5\n6\n7\n8\n", 64, ": ''4', on ped.txt line 4"},  // a stray quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file("ped.txt", c.file);
    auto r = test_run();
    set_text(r->STR, "ped.txt");
    Outcome o = outcome_of(*r, [&] { count_pedigree(*r); });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ancestry: fatal failure " + std::to_string(c.status) + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(std::string(c.where) + "\n  in read_free <- count_pedigree\n"), std::string::npos) << o.err;
  }
}

// Identifiers are 4-byte integers: the record after the 2,147,483,647th ends the run with a
// message, never with a wrapped identifier. The count is given, not read from such a file.
TEST_F(PedigreeCount, RecordBeyondTheLargestIdentifierIsFailure64) {
  write_file("ped.txt", "2147483647 0 0\n2147483648 0 0\n");
  auto r = test_run();
  set_text(r->STR, "ped.txt");
  Source& in = r->io.file.in;
  int64_t id = 0;
  ASSERT_EQ(status_of([&] {
              open_text(r->io, r->STR, false);
              read_free(in, {item(id)}, false);
              check_record(*r, 2147483647, id);
              read_free(in, {item(id)}, false);
            }),
            -1);
  Outcome o = outcome_of(*r, [&] { check_record(*r, 2147483648, id); });
  EXPECT_EQ(o.status, 64);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.substr(0, o.err.find('\n')),
            "ancestry: fatal failure 64: an animal identifier above 2147483647: '2147483648', on ped.txt line 2");
}

class PedigreeLoad : public InTempDir {};

TEST_F(PedigreeLoad, StoresParentsWithUnknownAsZero) {
  struct Case {
    const char* name;
    const char* file;
    V32 sires, dams;
  };
  const std::vector<Case> cases = {
      {"three records", "1 0 0\n2 -1 0\n3 1 2\n", {0, 0, 1}, {0, 0, 2}},
      {"negative parents", "1 -7 -2147483648\n2 1 -1\n", {0, 1}, {0, 0}},
      {"values after the dam are ignored", "1 0 0 2015 2 x\n2 1 0 1999\n", {0, 1}, {0, 0}},
      {"a parent equal to NANIM, itself or later", "1 3 3\n2 2 0\n3 1 2\n", {3, 2, 1}, {3, 0, 2}},
      {"blank lines", "\n1 0 0\n\n2 1 1\n\n", {0, 1}, {0, 1}},
      {"commas and tabs", "1,0,0\n2\t1\t0\n", {0, 1}, {0, 0}},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_counted(*r, c.file);
    Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
    EXPECT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(entries(r->PRC), c.sires);
    EXPECT_EQ(entries(r->MRC), c.dams);
    // With a reference file, birth year and sex are never stored.
    EXPECT_EQ(entries(r->ANN), V16(c.sires.size(), -99));
    EXPECT_EQ(entries(r->SEX), V16(c.sires.size(), -99));
    EXPECT_FALSE(r->io.file.open);
  }
}

TEST_F(PedigreeLoad, CriteriaModeStoresYearAndSex) {
  auto r = test_run();
  load_counted(*r,
      "1 0 0 2015 2\n"
      "2 0 0 -32768 32767\n"
      "3 1 2 32767 -32768\n"
      "4 1 -2 -32768.9 32767.9\n"
      "5 3 0 +007 -0\n"
      "6 5 4 1e3 1.9\n",
      "no");
  Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(entries(r->PRC), (V32{0, 0, 1, 1, 3, 5}));
  EXPECT_EQ(entries(r->MRC), (V32{0, 0, 2, 0, 0, 4}));
  EXPECT_EQ(entries(r->ANN), (V16{2015, -32768, 32767, -32768, 7, 1000}));
  EXPECT_EQ(entries(r->SEX), (V16{2, 32767, -32768, 32767, 0, 1}));
}

// Birth year and sex code are 2-byte integers: a value beyond them would be stored as
// another (67551 as 2015), so it ends the run, naming the item, the value and its line.
TEST_F(PedigreeLoad, YearOrSexOutsideTwoBytesIsFailure64) {
  struct Case {
    const char* record;  // the third record
    const char* item;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"3 1 2 67551 2", "birth year", "67551"},
      {"3 1 2 -40000 2", "birth year", "-40000"},
      {"3 1 2 32768 2", "birth year", "32768"},
      {"3 1 2 -32769 2", "birth year", "-32769"},
      {"3 1 2 32768.0 2", "birth year", "32768.0"},
      {"3 1 2 3.3e4 2", "birth year", "3.3e4"},
      {"3 1 2 1e20 2", "birth year", "1e20"},
      {"3 1 2 99999999999999999999 2", "birth year", "99999999999999999999"},
      {"3 1 2 2015 65538", "sex code", "65538"},
      {"3 1 2 2015 32768", "sex code", "32768"},
      {"3 1 2 2015 -32769", "sex code", "-32769"},
      {"3 1 2 2015 -32769.5", "sex code", "-32769.5"},
      {"3 1 2 2015,32768\r", "sex code", "32768"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    auto r = test_run();  // a fatal failure leaves the file open: a fresh run each
    load_counted(*r, std::string("1 0 0 2015 1\n2 0 0 2015 2\n\n") + c.record + "\n", "no");
    Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
    EXPECT_EQ(o.status, 64);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("ancestry: fatal failure 64: a value outside the range of the ") + c.item +
                         " (-32768 to 32767): '" + c.value + "', on ped.txt line 4\n  in read_free <- load_pedigree\n");
    EXPECT_EQ(r->ANN(3), -99);  // nothing of the record is stored
  }
}

TEST_F(PedigreeLoad, EmptyPedigreeMakesNoRequest) {
  auto r = test_run();
  load_counted(*r, "\n\n", "no");
  ASSERT_EQ(r->NANIM, 0);
  Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
  EXPECT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(r->io.file.open);
}

TEST_F(PedigreeLoad, IdentifierOutsideTheAnimalsStopsWithCode11BeforeStoring) {
  struct Case {
    const char* name;
    const char* file;     // counted as it is
    const char* changed;  // the file as the second reading finds it, when it changed
    V32 sires, dams;      // after the stop: the records before the failing one are stored
  };
  const std::vector<Case> cases = {
      {"sire NANIM + 1", "1 0 0\n2 1 0\n3 5 1\n4 0 0\n", nullptr, {0, 1, -99, -99}, {0, 0, -99, -99}},
      {"dam NANIM + 1", "1 0 0\n2 1 4\n3 0 0\n", nullptr, {0, -99, -99}, {0, -99, -99}},
      {"first record", "1 0 2147483647\n2 0 0\n", nullptr, {-99, -99}, {-99, -99}},
      {"animal NANIM + 1", "1 0 0\n2 0 0\n", "1 0 0\n3 0 0\n", {0, -99}, {0, -99}},
      {"animal 0", "1 0 0\n2 0 0\n", "0 1 1\n2 0 0\n", {-99, -99}, {-99, -99}},
      {"negative animal", "1 0 0\n2 0 0\n", "1 0 0\n-2 0 0\n", {0, -99}, {0, -99}},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_counted(*r, c.file);
    if (c.changed) write_file("ped.txt", c.changed);
    Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
    EXPECT_EQ(o.status, 11);
    EXPECT_EQ(o.out, kBoundMessage);
    EXPECT_EQ(o.err, "11\n");
    EXPECT_EQ(entries(r->PRC), c.sires);
    EXPECT_EQ(entries(r->MRC), c.dams);
    EXPECT_FALSE(r->io.file.open);
  }
}

// A file that lists other animals in the second reading than in the first leaves animals
// without a stored record: the run stops before anything reads them.
TEST_F(PedigreeLoad, FileReorderedSinceTheCountStopsWithCode10) {
  struct Case {
    const char* name;
    const char* changed;
    const char* row;
    const char* animal;
  };
  const std::vector<Case> cases = {
      {"an identifier repeated", "1 0 0\n2 0 0\n2 1 1\n4 0 0\n", "3", "2"},
      {"two records swapped", "1 0 0\n3 0 0\n2 0 0\n4 0 0\n", "2", "3"},
      {"a record lost and one added", "1 0 0\n2 0 0\n4 0 0\n4 1 1\n5 0 0\n", "3", "4"},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_counted(*r, "1 0 0\n2 0 0\n3 0 0\n4 0 0\n");
    write_file("ped.txt", c.changed);
    Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
    EXPECT_EQ(o.status, 10);
    EXPECT_EQ(o.out, sequence_message(c.row, c.animal));
    EXPECT_EQ(o.err, "10\n");
    EXPECT_FALSE(r->io.file.open);
  }
}

TEST_F(PedigreeLoad, ThreeValueRecordsInCriteriaModeRunOutOfInput) {
  // Each request takes a record's three values and the next record's first two.
  auto r = test_run();
  load_counted(*r, "1 0 0\n2 0 0\n3 1 2\n", "no");
  Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
  EXPECT_EQ(o.status, 24);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("ancestry: fatal failure 24: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(", on ped.txt line 3\n  in read_free <- load_pedigree\n"), std::string::npos) << o.err;
  EXPECT_EQ(r->ANN(1), 2);  // the year of the first request was the next identifier
}

TEST_F(PedigreeLoad, MalformedParentIsAFatalFailure) {
  struct Case {
    const char* file;
    int status;
    const char* where;
  };
  const std::vector<Case> cases = {
      {"1 0 0\n2 x1 0\n", 59, ": 'x1', on ped.txt line 2"},
      {"1 0 0\n2 2147483648 0\n", 64, ": '2147483648', on ped.txt line 2"},
      {"1 0 0\n2 1 '0\n3 0 0\n", 64, ": ''0', on ped.txt line 2"},  // a stray quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = test_run();  // a fatal failure leaves the file open: a fresh run each
    load_counted(*r, c.file);
    Outcome o = outcome_of(*r, [&] { load_pedigree(*r); });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ancestry: fatal failure " + std::to_string(c.status) + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(std::string(c.where) + "\n  in read_free <- load_pedigree\n"), std::string::npos) << o.err;
  }
}
