// Failure messages: how the bytes of a value or a file name are shown, and the one line that
// names the failure, the value, the stream and the line; the signals that end a run, and
// what they say of its result files.
#include "stop.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixed_writer.h"

#include "test_support.h"

namespace {

TEST(Printable, EscapesEveryByteThatDoesNotPrint) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"printable ASCII as it is", "ped 1.txt ~!'\"\\", "ped 1.txt ~!'\"\\"},
      {"empty", "", ""},
      {"zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"control bytes", "\x01\t\n\r\x1b\x1f", "\\x01\\x09\\x0a\\x0d\\x1b\\x1f"},
      {"delete", "\x7f", "\\x7f"},
      {"2-byte UTF-8", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"3-byte UTF-8", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"4-byte UTF-8", "\xf0\x9f\x90\x84", "\xf0\x9f\x90\x84"},
      {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"lone continuation byte", "\x80", "\\x80"},
      {"lead byte without its continuation", "\xc3" "a", "\\xc3" "a"},
      {"truncated 3-byte sequence at the end", "\xe2\x82", "\\xe2\\x82"},
      {"truncated 4-byte sequence", "\xf0\x9f\x90" "x", "\\xf0\\x9f\\x90" "x"},
      {"overlong 2-byte", "\xc0\xaf\xc1\xbf", "\\xc0\\xaf\\xc1\\xbf"},
      {"overlong 3-byte", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"overlong 4-byte", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
      {"last code point before the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"bytes that never begin a sequence", "\xf5\xff\xfe", "\\xf5\\xff\\xfe"},
      // Valid characters that a terminal does not show as themselves: they hide, steer the
      // terminal or rearrange what follows.
      {"C1 controls", "\xc2\x80\xc2\x9b" "2J\xc2\x9f", "\\xc2\\x80\\xc2\\x9b" "2J\\xc2\\x9f"},
      {"around the C1 controls", "\xc2\xa0\xc2\x7f", "\xc2\xa0\\xc2\\x7f"},
      {"byte-order mark", "\xef\xbb\xbf" "1", "\\xef\\xbb\\xbf" "1"},
      {"zero-width characters", "a\xe2\x80\x8b\xe2\x80\x8f\xe2\x81\xa0",
       "a\\xe2\\x80\\x8b\\xe2\\x80\\x8f\\xe2\\x81\\xa0"},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},
      {"bidirectional overrides", "\xe2\x80\xaa\xe2\x80\xae", "\\xe2\\x80\\xaa\\xe2\\x80\\xae"},
      {"bidirectional isolates", "\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
      {"soft hyphen, letter mark, invisible operators", "\xc2\xad\xd8\x9c\xe2\x81\xa4",
       "\\xc2\\xad\\xd8\\x9c\\xe2\\x81\\xa4"},
      {"tags", "x\xf3\xa0\x81\x81\xf3\xa0\x81\xbf", "x\\xf3\\xa0\\x81\\x81\\xf3\\xa0\\x81\\xbf"},
      {"their neighbours show", "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe",
       "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.bytes), c.shown);
  }
}

TEST(Printable, CutsAfterSixtyCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  const std::string a60(60, 'a');
  const std::string euro = "\xe2\x82\xac";
  std::string euros60;
  for (int i = 0; i < 60; ++i) euros60 += euro;
  const std::vector<Case> cases = {
      {"60 characters whole", a60, a60},
      {"61 characters cut", a60 + "b", a60 + "..."},
      {"2049 characters cut", std::string(2049, 'z'), std::string(60, 'z') + "..."},
      {"a multi-byte character counts as one", euros60, euros60},
      {"and is never split", euros60 + euro, euros60 + "..."},
      {"an escaped byte counts as one", std::string(59, 'a') + "\x01\x02", std::string(59, 'a') + "\\x01..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.bytes, kShownValue), c.shown);
  }
}

// One line for the failure, one for the operations in progress; the stream's name is shown
// as a value is, so that no control byte reaches standard error.
TEST(FailureMessage, NamesTheValueTheStreamAndTheLine) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int status;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {"a value", [] { fatal_at(59, "a value for an integer that is not a number", "ped.txt", 7, "3x"); }, 59,
       "ancestry: fatal failure 59: a value for an integer that is not a number: '3x', on ped.txt line 7"},
      {"no value", [] { fatal_at(24, "end of input", "standard input", 3); }, 24,
       "ancestry: fatal failure 24: end of input, on standard input line 3"},
      {"a name with control bytes", [] { fatal(44, "an input file that cannot be opened", "p\x1b[2J\n.txt"); }, 44,
       "ancestry: fatal failure 44: an input file that cannot be opened, on p\\x1b[2J\\x0a.txt"},
      {"a value that begins with a byte-order mark",
       [] { fatal_at(59, "a value for an integer that is not a number", "ped.txt", 1, "\xef\xbb\xbf" "1"); }, 59,
       "ancestry: fatal failure 59: a value for an integer that is not a number: '\\xef\\xbb\\xbf" "1' (it begins with "
       "a byte-order mark), on ped.txt line 1"},
      {"a name is never cut", [] { fatal_at(64, "x", std::string(70, 'n'), 1, std::string(70, 'v')); }, 64,
       "ancestry: fatal failure 64: x: '" + std::string(60, 'v') + "...', on " + std::string(70, 'n') + " line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = outcome_of([&] {
      Trace t("read_free");
      c.fail();
    });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.first_line + "\n  in read_free\n");
  }
}

// A signal that ends a run (its default action) once the handlers are set, at a moment of the
// result set of an earlier file "a" and a new one "b": before the set begins it says
// nothing; while the files are written it removes them and says that the earlier results
// are kept; one that comes while the renames are under way waits for them, then says that
// the new files are in place. A fault is treated as any other, then strikes as the system
// has it strike. Each run is a child process, which the signal ends.
class SignalDeathTest : public InTempDir {};

enum class Moment { BeforeTheSet, WhileWriting, DuringTheRenames };

[[noreturn]] void run_until_signal(int sig, Moment moment) {
  const struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  catch_signals();
  auto r = test_run();
  TextBuffer a, b;
  set_text(a, "a");
  set_text(b, "b");
  static const Layout rec = parse_layout("(\"rec\")");
  if (moment == Moment::BeforeTheSet) ::raise(sig);
  check_result_files(r->io, {a, b});
  for (TextBuffer* t : {&a, &b}) {
    open_text(r->io, *t, true);
    write_fixed(r->io.file.out, rec, {});
    close_text(r->io);
  }
  if (moment == Moment::WhileWriting) ::raise(sig);
  block_signals(true);
  ::raise(sig);  // waits for the renames
  replace_result_files(r->io);
  block_signals(false);
  std::_Exit(0);  // not reached: the signal ended the run
}

TEST_F(SignalDeathTest, EachSignalSaysWhatBecameOfTheResults) {
  struct Case {
    const char* name;
    int sig;
    Moment moment;
    const char* said;  // the message, as a regular expression
    const char* a;     // what the result files hold then ("" for none)
    const char* b;
  };
  const std::vector<Case> cases = {
      {"SIGTERM before the set", SIGTERM, Moment::BeforeTheSet, "^$", "earlier\n", ""},
      {"SIGTERM while writing", SIGTERM, Moment::WhileWriting,
       "^ancestry: ended by signal 15\n  no result file was changed: earlier ones are kept as they were\n$", "earlier\n",
       ""},
      {"SIGSEGV while writing", SIGSEGV, Moment::WhileWriting,
       "^ancestry: ended by signal 11\n  no result file was changed: earlier ones are kept as they were\n$", "earlier\n",
       ""},
      {"SIGABRT while writing", SIGABRT, Moment::WhileWriting, "^ancestry: ended by signal 6\n  no result file", "earlier\n",
       ""},
      {"SIGPWR while writing", SIGPWR, Moment::WhileWriting, "^ancestry: ended by signal 30\n  no result file", "earlier\n",
       ""},
      {"the last real-time signal while writing", SIGRTMAX, Moment::WhileWriting,
       "^ancestry: ended by signal [0-9]+\n  no result file", "earlier\n", ""},
      {"SIGTERM during the renames", SIGTERM, Moment::DuringTheRenames,
       "^ancestry: ended by signal 15\n  the new result files are in place\n$", "rec\n", "rec\n"},
      {"SIGINT during the renames", SIGINT, Moment::DuringTheRenames,
       "^ancestry: ended by signal 2\n  the new result files are in place\n$", "rec\n", "rec\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    write_file("a", "earlier\n");
    EXPECT_EXIT(run_until_signal(c.sig, c.moment), testing::KilledBySignal(c.sig), c.said);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(".")) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, *c.b ? std::vector<std::string>({"a", "b"}) : std::vector<std::string>({"a"}));
    EXPECT_EQ(read_file("a"), c.a);
    if (*c.b) {
      EXPECT_EQ(read_file("b"), c.b);
    }
  }
}

}  // namespace
