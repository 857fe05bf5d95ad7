// The one open text file: how a name becomes a path, input files opened for reading only,
// result files emptied when opened, failures to open or write, records read across buffer
// refills, and the end of a run with a stop code.
#include "text_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixed_writer.h"
#include "free_reader.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A name buffer holding exactly these bytes, the rest filled with `fill`.
struct Name {
  TextBuffer t;
  explicit Name(const std::string& s, char fill = ' ') {
    std::memset(t, fill, kTextLen);
    std::memcpy(t, s.data(), s.size() < kTextLen ? s.size() : kTextLen);
  }
};

// A fatal failure: "ancestry: fatal failure N: <what>, on <stream>" and the operations.
void expect_failure(const Outcome& o, int status, const std::string& stream,
                    const std::string& innermost) {
  EXPECT_EQ(o.status, status) << o.err;
  const size_t nl = o.err.find('\n');
  ASSERT_NE(nl, std::string::npos) << o.err;
  const std::string first = o.err.substr(0, nl);
  EXPECT_EQ(first.rfind("ancestry: fatal failure " + std::to_string(status) + ": ", 0), 0u) << first;
  const std::string tail = ", on " + stream;
  EXPECT_TRUE(first.size() >= tail.size() && first.substr(first.size() - tail.size()) == tail)
      << first;
  EXPECT_EQ(o.err.substr(nl + 1).rfind("  in " + innermost, 0), 0u) << o.err;
  EXPECT_EQ(o.err.back(), '\n');
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
}

std::vector<std::string> entries(const std::string& dir = ".") {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  return v;
}

// A record without fields: written whole.
const Layout& literal_layout() {
  static const Layout L = parse_layout("(\"rec\")");
  return L;
}
const Layout& numbered_layout() {
  static const Layout L = parse_layout("(\"line\",I5)");
  return L;
}

std::string read_one_text(Records& io) {
  TextBuffer t;
  set_text(t, "(nothing)");
  read_free(io.file.in, {item(t)}, true);
  std::string s = text_of(t);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Keeps HOME as it was before the test.
struct HomeGuard {
  std::optional<std::string> old;
  HomeGuard() {
    if (const char* h = std::getenv("HOME")) old = h;
  }
  ~HomeGuard() {
    if (old) ::setenv("HOME", old->c_str(), 1);
    else ::unsetenv("HOME");
  }
};

// ---------------------------------------------------------------------------------------
// Names.

class TextFileName : public InTempDir {};

TEST_F(TextFileName, EmptyNameIs43AndCreatesNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    char fill;
  };
  const std::vector<Case> cases = {
      {"all blanks", "", ' '},
      {"all zero bytes", "", '\0'},
      {"blanks then zero bytes", "      ", '\0'},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    for (bool for_writing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (for_writing ? ", for writing" : ", for reading"));
      Name n(c.bytes, c.fill);
      Outcome o = outcome_of([&] { open_text(r->io, n.t, for_writing); });
      EXPECT_EQ(o.status, 43) << o.err;
      EXPECT_EQ(o.err.rfind("ancestry: fatal failure 43: ", 0), 0u) << o.err;
      EXPECT_TRUE(entries().empty());
    }
  }
}

// Leading blanks go, blanks inside stay, trailing blanks and zero bytes go; the same path
// is written and read back.
TEST_F(TextFileName, BlanksAndZeroBytesAroundTheName) {
  struct Case {
    const char* name;
    std::string bytes;
    char fill;
    std::string path;
  };
  const std::string long_name = std::string(124, 'n') + ".txt";
  const std::vector<Case> cases = {
      {"leading blanks", "   lead.txt", ' ', "lead.txt"},
      {"inner blank", "in ner.txt", ' ', "in ner.txt"},
      {"blanks inside and around", "  two  blanks .txt  ", ' ', "two  blanks .txt"},
      {"trailing zero bytes", "trail.txt", '\0', "trail.txt"},
      {"blanks and zero bytes mixed at the end", std::string("mixed.txt \0 \0", 13), '\0',
       "mixed.txt"},
      {"name of 128 characters", long_name, ' ', long_name},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Name n(c.bytes, c.fill);
    ASSERT_EQ(status_of([&] {
                open_text(r->io, n.t, true);
                write_fixed(r->io.file.out, literal_layout(), {});
                close_text(r->io);
                replace_result_files(r->io);
              }),
              -1);
    EXPECT_EQ(entries(), std::vector<std::string>{c.path});
    EXPECT_EQ(read_file(c.path), "rec\n");
    std::string got;
    ASSERT_EQ(status_of([&] {
                open_text(r->io, n.t, false);
                got = read_one_text(r->io);
                close_text(r->io);
              }),
              -1);
    EXPECT_EQ(got, "rec");
    fs::remove(c.path);
  }
}

TEST_F(TextFileName, TildeSlashIsTheHomeDirectory) {
  HomeGuard keep;
  fs::create_directory("home");
  const std::string home = dir_ + "/home";
  ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
  write_file(home + "/ped.txt", "from home\n");
  write_file("ped.txt", "from here\n");
  auto r = test_run();

  Name in("~/ped.txt");
  std::string got;
  ASSERT_EQ(status_of([&] {
              open_text(r->io, in.t, false);
              got = read_one_text(r->io);
              close_text(r->io);
            }),
            -1);
  EXPECT_EQ(got, "from");

  Name out("  ~/result.txt");
  ASSERT_EQ(status_of([&] {
              open_text(r->io, out.t, true);
              write_fixed(r->io.file.out, literal_layout(), {});
              close_text(r->io);
              replace_result_files(r->io);
            }),
            -1);
  EXPECT_EQ(read_file(home + "/result.txt"), "rec\n");
  EXPECT_FALSE(fs::exists("~"));

  // Only "~/" stands for the home directory.
  write_file("~ped.txt", "tilde here\n");
  Name plain("~ped.txt");
  ASSERT_EQ(status_of([&] {
              open_text(r->io, plain.t, false);
              got = read_one_text(r->io);
              close_text(r->io);
            }),
            -1);
  EXPECT_EQ(got, "tilde");
}

// Without HOME the user database names the home directory.
TEST_F(TextFileName, TildeSlashWithoutHomeUsesTheUserDatabase) {
  HomeGuard keep;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || *pw->pw_dir == '\0')
    GTEST_SKIP() << "no home directory in the user database";
  const std::string home = pw->pw_dir;
  const std::string file = "ancestry_absent_" + std::to_string(::getpid()) + ".txt";
  ASSERT_FALSE(fs::exists(home + "/" + file));
  ASSERT_EQ(::unsetenv("HOME"), 0);
  auto r = test_run();
  Name n("~/" + file);
  Outcome o = outcome_of([&] { open_text(r->io, n.t, false); });
  EXPECT_EQ(o.status, 44) << o.err;
  EXPECT_NE(o.err.find(home), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("~/"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(home + "/" + file));
  EXPECT_TRUE(entries().empty());
}

// ---------------------------------------------------------------------------------------
// Input files.

class TextFileInput : public InTempDir {};

TEST_F(TextFileInput, MissingOrDirectoryIs44AndCreatesNothing) {
  fs::create_directory("adir");
  struct Case {
    const char* name;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"missing file", "absent.txt"},
      {"missing directory on the path", "nodir/absent.txt"},
      {"a directory", "adir"},
  };
  auto r = test_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Name n(c.file);
    Outcome o = outcome_of([&] { open_text(r->io, n.t, false); });
    expect_failure(o, 44, c.file, "open_text");
    EXPECT_EQ(entries(), std::vector<std::string>{"adir"});
    EXPECT_TRUE(fs::is_empty("adir"));
  }
}

// Every opening reads from the first record, and nothing of an earlier file is left over.
TEST_F(TextFileInput, EachOpeningStartsAtTheFirstRecord) {
  write_file("a.txt", "1 2 3\n4\n5\n");
  write_file("b.txt", "9\n");
  auto r = test_run();
  Name a("a.txt"), b("b.txt");
  int64_t x = 0, y = 0;
  ASSERT_EQ(status_of([&] {
              open_text(r->io, a.t, false);
              read_free(r->io.file.in, {item(x)}, false);
              EXPECT_EQ(x, 1);
              read_free(r->io.file.in, {item(x)}, false);
              EXPECT_EQ(x, 4);
              close_text(r->io);

              open_text(r->io, a.t, false);
              read_free(r->io.file.in, {item(x), item(y)}, false);
              EXPECT_EQ(x, 1);
              EXPECT_EQ(y, 2);
              close_text(r->io);

              open_text(r->io, b.t, false);
              read_free(r->io.file.in, {item(x)}, false);
              EXPECT_EQ(x, 9);
              x = -1;
              EXPECT_TRUE(read_free(r->io.file.in, {item(x)}, true));
              EXPECT_EQ(x, -1);
              close_text(r->io);
            }),
            -1);
}

TEST_F(TextFileInput, EndOfAFileNamesTheFile) {
  write_file("short.txt", "1\n\n  \n");
  auto r = test_run();
  Name n("short.txt");
  int32_t id = 0;
  ASSERT_EQ(status_of([&] { open_text(r->io, n.t, false); }), -1);
  ASSERT_EQ(status_of([&] { read_free(r->io.file.in, {item(id)}, false); }), -1);
  Outcome o = outcome_of([&] { read_free(r->io.file.in, {item(id)}, false); });
  expect_failure(o, 24, "short.txt line 3", "read_free");  // the file's last line
  close_text(r->io);
}

// A file that may be read but not written is still an input file.
TEST_F(TextFileInput, InputFileIsOpenedForReadingOnly) {
  const char* path = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) GTEST_SKIP() << "no read-only file to try";
  ::close(fd);
  fd = ::open(path, O_RDWR);
  if (fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << path << " is writable here";
  }
  const int64_t want = std::stoll(read_file(path));
  auto r = test_run();
  Name n(path);
  int64_t got = 0;
  Outcome o = outcome_of([&] {
    open_text(r->io, n.t, false);
    read_free(r->io.file.in, {item(got)}, false);
    close_text(r->io);
  });
  EXPECT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(got, want);
}

// Some megabytes: long quoted texts, long integers with leading zeros and short records
// with values left over, so that values and skipped rests lie across buffer refills.
TEST_F(TextFileInput, RecordsAcrossBufferRefills) {
  const int kRecords = 3600;
  // A file name of 128 letters, then blanks up to the longest value.
  auto letter_text = [](int k) {
    std::string s(2049, ' ');
    for (size_t j = 0; j < kTextLen; ++j) s[j] = static_cast<char>('a' + (k + j) % 26);
    return s;
  };
  std::string content;
  for (int k = 1; k <= kRecords; ++k) {
    switch (k % 3) {
      case 0:
        content.append(std::to_string(k)).append(" ");
        content.append(static_cast<size_t>(k * 7 % 50), 'j').append("\n");
        break;
      case 1:
        content.append("'").append(letter_text(k)).append("' tail\n");
        break;
      case 2: {
        std::string digits = std::to_string(k);
        content.append(2049 - digits.size(), '0').append(digits).append("\n");
        break;
      }
    }
  }
  ASSERT_GT(content.size(), 4u << 20);  // several refills of the file's buffer
  write_file("big.txt", content);
  auto r = test_run();
  Name n("big.txt");
  Outcome o = outcome_of([&] {
    open_text(r->io, n.t, false);
    for (int k = 1; k <= kRecords; ++k) {
      if (k % 3 == 1) {
        TextBuffer t;
        read_free(r->io.file.in, {item(t)}, false);
        ASSERT_EQ(text_of(t), letter_text(k).substr(0, kTextLen)) << "record " << k;
      } else {
        int64_t v = 0;
        read_free(r->io.file.in, {item(v)}, false);
        ASSERT_EQ(v, k) << "record " << k;
      }
    }
    int64_t v = -1;
    EXPECT_TRUE(read_free(r->io.file.in, {item(v)}, true));
    close_text(r->io);
  });
  EXPECT_EQ(o.status, -1) << o.err;
}

// The line that a failure names is counted from the file's start through every refill of
// the buffer: records read in between, long lines, blank lines and quoted values.
TEST_F(TextFileInput, FailureLinesCountedAcrossBufferRefills) {
  struct Case {
    const char* name;
    std::string content;
    bool text;  // requests for text values, else for integers
    int status;
    std::string where;
  };
  std::string numbers;
  for (int k = 1; k <= 300000; ++k) numbers += std::to_string(k) + " 1 2\n";
  std::string fives, fives_cr, fives_crlf;
  for (int k = 0; k < 1000000; ++k) {
    fives += "5\n";
    fives_cr += "5\r";
    fives_crlf += "5\r\n";
  }
  const std::vector<Case> cases = {
      {"after 300,000 records", numbers + "\n7x\n", false, 59, ": '7x', on big.txt line 300002"},
      {"at the end of 3 MB of blanks", "1\n" + std::string(3u << 20, ' ') + "7x 8\n", false, 59,
       ": '7x', on big.txt line 2"},
      {"a quote opened after 2,500,000 blank lines", std::string(2500000, '\n') + "'a\n" + std::string(100, '\n'),
       true, 24, ": ''a', on big.txt line 2500001"},
      {"the end after 1,000,000 records", fives, false, 24, ", on big.txt line 1000000"},
      {"after 1,000,000 lines ended by lone CRs", fives_cr + "7x\r", false, 59, ": '7x', on big.txt line 1000001"},
      {"after 1,000,000 CR LF lines", fives_crlf + "7x", false, 59, ": '7x', on big.txt line 1000001"},
      {"the end after 1,000,000 lone CRs", fives_cr, false, 24, ", on big.txt line 1000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("big.txt", c.content);
    auto r = test_run();
    Name n("big.txt");
    Outcome o = outcome_of([&] {
      open_text(r->io, n.t, false);
      for (;;) {
        TextBuffer t;
        int64_t v = 0;
        if (c.text) read_free(r->io.file.in, {item(t)}, false);
        else read_free(r->io.file.in, {item(v)}, false);
      }
    });
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.err.find(c.where + "\n  in read_free\n"), std::string::npos) << o.err.substr(0, 200);
  }
}

// The line that a message names whatever bytes each refill brings: a CR LF split between
// two refills, a carriage return that is the last byte moved out of the buffer while the
// next is still unread. Each input comes through a pipe into buffers of 2 to 9 bytes, and
// whole from memory: the same message every time.
TEST(TextFileLines, LineOfAFailureWhereverTheRefillsFall) {
  struct Case {
    const char* name;
    std::string input;
    bool text;  // requests for text values, else for a needed integer
    int status;
    std::string where;
  };
  const std::string q100(100, 'q'), q40(40, 'q');
  const std::vector<Case> cases = {
      {"lone CRs, CR LF and blank lines", "1 x\r2\r\r3 y\r\n4\r\n\r\n5\r7x\r", false, 59, ": '7x', on pipe line 8"},
      {"CR LF only", "1\r\n\r\n2 z\r\n7x\r\n", false, 59, ": '7x', on pipe line 4"},
      {"the end after lone CRs", "1\r2\r\r", false, 24, ", on pipe line 3"},
      {"the end after CR LF", "1\r\n2\r\n\r\n", false, 24, ", on pipe line 3"},
      {"the end on a last line without a line end", "1\r2\r\n3", false, 24, ", on pipe line 3"},
      {"a quote for an integer", "1\r\n2\r'3\r", false, 64, ": ''3', on pipe line 3"},
      {"a record without its value", "1\r\r,\r", false, 59,
       "a record without a value for the identifier: ',', on pipe line 3"},
      {"a quote still open at the end", "a\r\rb\r'c\rd\r\n", true, 24, ": ''cd', on pipe line 4"},
      {"a quoted name over lone CRs", "x\r\n'" + q100 + "\r" + q40 + "'\r", true, 66, "', on pipe line 2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> messages;
    for (size_t cap = 1; cap <= 9; ++cap) {  // 1: the whole input in memory
      SCOPED_TRACE(std::string(c.name) + ", buffer of " + std::to_string(cap));
      Source s;
      int fds[2] = {-1, -1};
      if (cap == 1) {
        source_from_text(s, c.input, "pipe");
      } else {
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(fds[1]);
        s.name = "pipe";
        s.fd = fds[0];
        s.buf = std::make_unique<char[]>(cap);
        s.cap = cap;
      }
      Outcome o = outcome_of([&] {
        for (;;) {
          TextBuffer t;
          int64_t v = 0;
          if (c.text) read_free(s, {item(t)}, false);
          else read_free(s, {needed(v, "identifier")}, false);
        }
      });
      if (fds[0] >= 0) ::close(fds[0]);
      EXPECT_EQ(o.status, c.status);
      EXPECT_NE(o.err.find(c.where + "\n  in read_free\n"), std::string::npos) << o.err;
      messages.push_back(o.err);
    }
    EXPECT_EQ(std::count(messages.begin(), messages.end(), messages[0]), 9) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// Result files.

class TextFileResult : public InTempDir {};

// A result file holds exactly this run's records, whatever it held before; until the set
// is replaced the earlier file stays whole.
TEST_F(TextFileResult, ReplacedWholeOnceComplete) {
  std::string thousand;
  for (int i = 1; i <= 1000; ++i) thousand += "old line " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::optional<std::string> before;
    int records;
    std::string after;
  };
  const std::string three = "line    1\nline    2\nline    3\n";
  const std::vector<Case> cases = {
      {"1000 lines, 3 records", thousand, 3, three},
      {"1000 lines, no record", thousand, 0, ""},
      {"one short line, 3 records", std::string("x\n"), 3, three},
      {"no file, 3 records", std::nullopt, 3, three},
      {"no file, no record", std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("out");
    if (c.before) write_file("out", *c.before);
    auto r = test_run();
    Name n("out");
    ASSERT_EQ(status_of([&] {
                open_text(r->io, n.t, true);
                for (int i = 1; i <= c.records; ++i)
                  write_fixed(r->io.file.out, numbered_layout(), {fv_int(i)});
                close_text(r->io);
              }),
              -1);
    EXPECT_EQ(fs::exists("out"), c.before.has_value());
    if (c.before) {
      EXPECT_EQ(read_file("out"), *c.before);
    }
    EXPECT_EQ(entries().size(), c.before ? 2u : 1u);  // and the temporary file beside it
    ASSERT_EQ(status_of([&] { replace_result_files(r->io); }), -1);
    EXPECT_EQ(entries(), std::vector<std::string>{"out"});
    EXPECT_EQ(read_file("out"), c.after);
  }
}

TEST_F(TextFileResult, ExistingNameThatCannotBeWrittenIs47) {
  fs::create_directory("out");
  write_file("out/inside.txt", "kept\n");
  auto r = test_run();
  Name n("out");
  Outcome o = outcome_of([&] { open_text(r->io, n.t, true); });
  expect_failure(o, 47, "out", "open_text");
  EXPECT_TRUE(fs::is_directory("out"));
  EXPECT_EQ(read_file("out/inside.txt"), "kept\n");
}

TEST_F(TextFileResult, NameInAMissingDirectoryIs44) {
  auto r = test_run();
  Name n("nodir/out");
  Outcome o = outcome_of([&] { open_text(r->io, n.t, true); });
  expect_failure(o, 44, "nodir/out", "open_text");
  EXPECT_TRUE(entries().empty());
}

// A full device refuses the records: when they are handed over at the close, or while
// writing once they exceed what the file's buffer holds.
TEST_F(TextFileResult, WriteFailureIs45) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* name;
    int records;
  };
  const std::vector<Case> cases = {{"one record", 1}, {"more than a buffer", 200000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = test_run();
    Name n("/dev/full");
    Outcome o = outcome_of([&] {
      open_text(r->io, n.t, true);
      for (int i = 1; i <= c.records; ++i)
        write_fixed(r->io.file.out, numbered_layout(), {fv_int(i)});
      close_text(r->io);
    });
    expect_failure(o, 45, "/dev/full", "");
  }
}

TEST_F(TextFileResult, StandardOutputWriteFailureIs45) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto r = test_run();
  Outcome o = on_full_stdout(*r, [&] { write_fixed(r->io.out, literal_layout(), {}); });
  expect_failure(o, 45, "standard output", "");
}

// The set of three result names is checked before any file is made: a name that leads to
// an input file, to another name of the set, or where no file can be made, refuses it.
TEST_F(TextFileResult, CheckOfTheSetFollowsLinksToTheFilesThemselves) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, where it leads
    std::vector<std::string> names;                          // _nodes, main, _ngen
    int status;                                              // -1: the set may be written
    std::string message;                                     // the first line's end
  };
  const std::vector<Case> cases = {
      {"a hard link to an input file", {}, {"out_nodes", "herd", "out_ngen"}, 47,
       "a result file that is the input file ped.txt, on herd"},
      {"a link to a link to an input file", {{"a", "b"}, {"b", "sub/../ped.txt"}}, {"out_nodes", "out", "a"}, 47,
       "a result file that is the input file ped.txt, on a"},
      {"two links to one file still to be made", {{"out_nodes", "new.txt"}, {"out_ngen", "./new.txt"}},
       {"out_nodes", "out", "out_ngen"}, 47, "a result file that is the result file out_nodes, on out_ngen"},
      {"a link and the file it will make", {{"out", "sub/out_ngen"}}, {"sub/out_nodes", "out", "sub/out_ngen"}, 47,
       "a result file that is the result file out, on sub/out_ngen"},
      {"a new file through a dangling link", {{"out", "sub/new.txt"}}, {"out_nodes", "out", "out_ngen"}, -1, ""},
      {"one device twice", {{"out_nodes", "/dev/null"}}, {"out_nodes", "/dev/null", "out_ngen"}, -1, ""},
      {"a dangling link into a missing folder", {{"out", "nodir/new.txt"}}, {"out_nodes", "out", "out_ngen"}, 44,
       "a result file that cannot be created (No such file or directory), on out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& e : entries()) fs::remove_all(e);
    fs::create_directory("sub");
    write_file("ped.txt", "1 0 0\n");
    fs::create_hard_link("ped.txt", "herd");
    for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
    std::vector<std::string> before = entries();
    std::sort(before.begin(), before.end());
    auto r = test_run();
    Name ped("ped.txt");
    ASSERT_EQ(status_of([&] {
                open_text(r->io, ped.t, false);
                close_text(r->io);
              }),
              -1);
    Name a(c.names[0]), b(c.names[1]), d(c.names[2]);
    Outcome o = outcome_of([&] { check_result_files(r->io, {a.t, b.t, d.t}); });
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status != -1) {
      const std::string first = o.err.substr(0, o.err.find('\n'));
      EXPECT_TRUE(first.ends_with(c.message)) << first;
      EXPECT_EQ(o.err.find("no result file was changed"), std::string::npos) << "the set had not begun";
    }
    std::vector<std::string> after = entries();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty("sub"));
    end_result_set();
  }
}

// The new files take the place of the earlier ones with their permission bits, through the
// links that lead to them; a file new to the folder gets 0666 less the umask.
TEST_F(TextFileResult, ReplacedFilesKeepTheirModes) {
  const mode_t old_mask = ::umask(027);
  fs::create_directory("kept");
  write_file("a", "earlier a\n");
  write_file("kept/b", "earlier b\n");
  ::chmod("a", 0600);
  ::chmod("kept/b", 0604);
  fs::create_symlink("kept/b", "b");
  auto r = test_run();
  Name a("a"), b("b"), c("c");
  Outcome o = outcome_of([&] {
    check_result_files(r->io, {a.t, b.t, c.t});
    for (const Name* n : {&a, &b, &c}) {
      open_text(r->io, n->t, true);
      write_fixed(r->io.file.out, literal_layout(), {});
      close_text(r->io);
    }
    replace_result_files(r->io);
  });
  ::umask(old_mask);
  EXPECT_EQ(o.status, -1) << o.err;
  auto mode = [](const char* path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path, &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode("a"), 0600u);
  EXPECT_EQ(mode("kept/b"), 0604u);
  EXPECT_EQ(mode("c"), 0640u);
  EXPECT_TRUE(fs::is_symlink("b"));
  for (const char* f : {"a", "kept/b", "c"}) EXPECT_EQ(read_file(f), "rec\n") << f;
  std::vector<std::string> after = entries();
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"a", "b", "c", "kept"}));
}

// Once a temporary file is made, any failure removes it and leaves the earlier file whole,
// and says so; a file given a second time in one set leaves only its later temporary file.
TEST_F(TextFileResult, FailureAfterTheTemporaryFileRemovesIt) {
  write_file("out", "earlier\n");
  auto r = test_run();
  Name out("out"), nodes("out_nodes"), ngen("out_ngen");
  Outcome o = outcome_of([&] {
    check_result_files(r->io, {nodes.t, out.t, ngen.t});
    for (int k = 0; k < 2; ++k) {
      open_text(r->io, out.t, true);
      write_fixed(r->io.file.out, literal_layout(), {});
      close_text(r->io);
    }
    EXPECT_EQ(entries().size(), 2u);  // out and one temporary file
    open_text(r->io, nodes.t, true);
    write_fixed(r->io.file.out, literal_layout(), {});
    Trace t("write_rows");
    fatal(45, "cannot write (No space left on device)", "out_nodes");
  });
  EXPECT_EQ(o.status, 45);
  EXPECT_EQ(o.err,
            "ancestry: fatal failure 45: cannot write (No space left on device), on out_nodes\n"
            "  in write_rows\n"
            "  no result file was changed: earlier ones are kept as they were\n");
  close_text(r->io);
  EXPECT_EQ(entries(), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file("out"), "earlier\n");
}

// Writes one record into each named result file of a checked set.
void write_each(Run& r, std::initializer_list<const Name*> names) {
  for (const Name* n : names) {
    open_text(r.io, n->t, true);
    write_fixed(r.io.file.out, literal_layout(), {});
    close_text(r.io);
  }
}

std::vector<std::string> sorted_entries(const std::string& dir = ".") {
  std::vector<std::string> v = entries(dir);
  std::sort(v.begin(), v.end());
  return v;
}

// A target that is no longer what the check found, when the renames are due: the set is
// refused whole (47, or 44 for a folder that is gone), nothing is replaced and no temporary
// file is left, wherever its folder went.
TEST_F(TextFileResult, TargetsCheckedAgainBeforeTheRenames) {
  struct Case {
    const char* name;
    const char* change;  // a shell command run in the folder between writing and renaming
    int status;
    std::string message;             // the first line's end
    std::vector<std::string> after;  // the entries of the folder, or of d.old when it moved
  };
  const std::string changed = "a result file that changed during the run: it is not the file that was checked, on ";
  const std::vector<Case> cases = {
      {"the first target became a folder", "rm a && mkdir a", 47, "a result file that cannot be written (Is a directory), on a",
       {"a", "c"}},
      {"the last target became a folder", "rm c && mkdir c", 47, "a result file that cannot be written (Is a directory), on c",
       {"a", "c"}},
      {"a target absent at the check made since", "echo someone >b", 47, changed + "b", {"a", "b", "c"}},
      {"a target replaced by another file", "echo other >c.new && mv c.new c", 47, changed + "c", {"a", "c"}},
      {"a target turned into a link to another", "ln -sfn a c", 47, "a result file that is the result file a, on c",
       {"a", "c"}},
      {"a target turned into a link to an input", "ln -sfn ped.txt b", 47,
       "a result file that is the input file ped.txt, on b", {"a", "b", "c"}},
      {"the folder moved", "mv d d.old", 44, "a result file that cannot be created (No such file or directory), on d/a",
       {"d.old", "d.old/a", "d.old/c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& e : entries()) fs::remove_all(e);
    const bool in_d = c.message.ends_with("d/a");
    const std::string dir = in_d ? "d/" : "";
    if (in_d) fs::create_directory("d");
    write_file("ped.txt", "1 0 0\n");
    write_file(dir + "a", "earlier a\n");
    write_file(dir + "c", "earlier c\n");
    auto r = test_run();
    Name ped("ped.txt"), a(dir + "a"), b(dir + "b"), d(dir + "c");
    Outcome o = outcome_of([&] {
      open_text(r->io, ped.t, false);
      close_text(r->io);
      check_result_files(r->io, {a.t, b.t, d.t});
      write_each(*r, {&a, &b, &d});
      ASSERT_EQ(std::system(c.change), 0);
      replace_result_files(r->io);
    });
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), "ancestry: fatal failure " + std::to_string(c.status) + ": " + c.message);
    EXPECT_TRUE(o.err.ends_with("  no result file was changed: earlier ones are kept as they were\n")) << o.err;
    std::vector<std::string> after = in_d ? sorted_entries("d.old") : sorted_entries();
    if (in_d) {
      for (std::string& e : after) e = "d.old/" + e;
      after.insert(after.begin(), "d.old");
      EXPECT_FALSE(fs::exists("d"));
    } else {
      after.erase(std::find(after.begin(), after.end(), "ped.txt"));
    }
    EXPECT_EQ(after, c.after);
    const std::string kept = in_d ? "d.old/" : "";
    for (const char* f : {"a", "c"}) {
      if (fs::is_regular_file(fs::symlink_status(kept + f))) {
        EXPECT_NE(read_file(kept + f), "rec\n") << f;
      }
    }
    if (fs::is_regular_file(fs::symlink_status(kept + "a"))) {
      EXPECT_EQ(read_file(kept + "a"), "earlier a\n");
    }
  }
}

// A rename that fails where the second check could not see it coming (here the last
// target removed behind its back): the renames before it are taken back, with the
// system's exchange of names and without it, so that the whole earlier set is in place, new
// files are gone again, and the message says that nothing was changed.
TEST_F(TextFileResult, RenamesTakenBackWhenOneFails) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchanging names" : "renaming aside");
    for (const std::string& e : entries()) fs::remove_all(e);
    write_file("a", "earlier a\n");
    write_file("c", "earlier c\n");
    ::chmod("a", 0600);
    auto r = test_run();
    Name a("a"), b("b"), c("c");
    use_exchange(exchange);
    Outcome o = outcome_of([&] {
      check_result_files(r->io, {a.t, b.t, c.t});
      write_each(*r, {&a, &b, &c});
      fs::rename("c", "c.kept");
      swap_result_files(r->io);
    });
    use_exchange(true);
    EXPECT_EQ(o.status, 45);
    EXPECT_EQ(o.err,
              "ancestry: fatal failure 45: a result file that cannot be put in place (No such file or directory), on c\n"
              "  in (no operation)\n"
              "  no result file was changed: earlier ones are kept as they were\n");
    EXPECT_EQ(sorted_entries(), (std::vector<std::string>{"a", "c.kept"}));
    EXPECT_EQ(read_file("a"), "earlier a\n");
    struct stat st {};
    ASSERT_EQ(::stat("a", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// Without the system's exchange of names the set is put in place as with it: the earlier
// files renamed aside are removed, a new file takes a name that was free.
TEST_F(TextFileResult, RenamesAsideWithoutTheExchange) {
  write_file("a", "earlier a\n");
  auto r = test_run();
  Name a("a"), b("b");
  use_exchange(false);
  Outcome o = outcome_of([&] {
    check_result_files(r->io, {a.t, b.t});
    write_each(*r, {&a, &b});
    replace_result_files(r->io);
  });
  use_exchange(true);
  EXPECT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(sorted_entries(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_file("a"), "rec\n");
  EXPECT_EQ(read_file("b"), "rec\n");
}

// ---------------------------------------------------------------------------------------
// The end of a run.

class TextFileStop : public InTempDir {};

TEST_F(TextFileStop, StopCodesAreWrittenOnStandardError) {
  for (int code : {10, 11, 12, 13}) {
    SCOPED_TRACE(code);
    auto r = test_run();
    Outcome o = outcome_of([&] { stop_run(r->io, code); });
    EXPECT_EQ(o.status, code);
    EXPECT_EQ(o.err, std::to_string(code) + "\n");
    EXPECT_EQ(stdout_of(*r), "");
  }
}

TEST_F(TextFileStop, CodeZeroWritesNothing) {
  auto r = test_run();
  Outcome o = outcome_of([&] { stop_run(r->io, 0); });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(stdout_of(*r), "");
}

// The open result file is closed on the way out; a run stopped before its result files
// are complete leaves the earlier file as it was, and no temporary file.
TEST_F(TextFileStop, StopClosesTheOpenFile) {
  write_file("out", "old\nold\nold\nold\n");
  auto r = test_run();
  Name n("out");
  Outcome o = outcome_of([&] {
    open_text(r->io, n.t, true);
    write_fixed(r->io.file.out, numbered_layout(), {fv_int(1)});
    write_fixed(r->io.file.out, numbered_layout(), {fv_int(2)});
    stop_run(r->io, 12);
  });
  EXPECT_EQ(o.status, 12);
  EXPECT_EQ(o.err, "12\n");
  EXPECT_FALSE(r->io.file.open);
  EXPECT_EQ(read_file("out"), "old\nold\nold\nold\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"out"});
}

}  // namespace
