// Free-format requests: where a request starts and ends, separators, null values, repeat
// counts, quotes, line ends (LF, CR LF, a lone CR), the length limit of a value, integers
// written as reals, the ranges of the integer items, malformed values and the end of input.
#include "free_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

// What one request gave: the exit status it unwound with (-1: it returned), whether it met
// the end of input, and what it wrote on standard error.
struct RequestOutcome {
  int status = -1;
  bool end = false;
  std::string err;
};

template <class F>
RequestOutcome request(F&& f) {
  RequestOutcome o;
  testing::internal::CaptureStderr();
  o.status = status_of([&] { o.end = f(); });
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

std::string padded(const std::string& s) {
  std::string t = s.substr(0, kTextLen);
  t.resize(kTextLen, ' ');
  return t;
}

// The first line of a fatal failure names its number and ends with `where`: the value as
// read, when there is one, the stream and the line; the second lists the operations in
// progress.
void expect_failure_message(const std::string& err, int status, const std::string& where) {
  const std::string head = "ancestry: fatal failure " + std::to_string(status) + ": ";
  EXPECT_EQ(err.rfind(head, 0), 0u) << err;
  EXPECT_NE(err.find(where + "\n  in read_free"), std::string::npos) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// ---------------------------------------------------------------------------------------
// Three 4-byte integers, preset to -1, -2, -3 so that an item left without a value shows;
// then one more request for a single integer shows where the first one left the source.

struct TripleCase {
  const char* name;
  std::string input;
  int32_t want[3];
  std::optional<int32_t> next = std::nullopt;  // the next request meets the end of input
};

TEST(FreeReaderRequest, RecordsSeparatorsNullsAndRepeats) {
  const std::vector<TripleCase> cases = {
      // A request starts on a new record: what its last record still held is lost.
      {"values beyond the request are lost", "5,7,9,11\n13\n", {5, 7, 9}, 13},
      {"values over several records", "5\n\n7,9\n13", {5, 7, 9}, 13},
      {"blank records passed over", "  \n\t\n\n5 7 9\n", {5, 7, 9}, std::nullopt},
      {"one value a record", "5\n7\n9\n13\n", {5, 7, 9}, 13},
      {"blank records before the next request", "5 7 9\n\n \n13\n", {5, 7, 9}, 13},
      {"tabs", "5\t7\t\t9\n", {5, 7, 9}, std::nullopt},
      {"comma with white space around", "5 , 7 ,9\t,\t13\n14\n", {5, 7, 9}, 14},
      {"trailing comma before the line end", "5,\n7,9\n13\n", {5, 7, 9}, 13},
      {"last line without line feed", "5 7 9", {5, 7, 9}, std::nullopt},
      // Null values: the item keeps what it held.
      {"null between commas", "5,,9\n", {5, -2, 9}},
      {"null between commas with blanks", "5 , , 9\n", {5, -2, 9}},
      {"null across a line end", "5,\n,9\n", {5, -2, 9}},
      {"leading comma", ",5,9\n", {-1, 5, 9}},
      {"two leading commas", ", ,9\n", {-1, -2, 9}},
      {"slash after a value", "5/\n13\n", {5, -2, -3}, 13},
      {"lone slash", "/\n13\n", {-1, -2, -3}, 13},
      {"slash ends a value", "5 7/9\n13\n", {5, 7, -3}, 13},
      {"slash after a null", "5,,/ 9\n13\n", {5, -2, -3}, 13},
      // Repeat counts.
      {"repeated value", "3*0\n", {0, 0, 0}},
      {"repeated nulls then a value", "2*,1\n", {-1, -2, 1}},
      {"repeated nulls before a blank", "2* 1\n", {-1, -2, 1}},
      {"repeated nulls at the line end", "1 2*\n13\n", {1, -2, -3}, 13},
      {"repeat then a value", "2*4 5\n", {4, 4, 5}},
      {"repeat longer than the request", "5*4\n13\n", {4, 4, 4}, 13},
      {"signed repeated value", "3*-7\n", {-7, -7, -7}},
      {"huge repeat count", "99999999999999999999*7\n13\n", {7, 7, 7}, 13},
      {"huge repeat count of nulls", "99999999999999999999*\n13\n", {-1, -2, -3}, 13},
      // A carriage return before a line feed goes with it; one alone is a line end too.
      {"CRLF records", "5\r\n7\r\n9\r\n13\r\n", {5, 7, 9}, 13},
      {"CRLF blank records", "\r\n\r\n5,7,9\r\n", {5, 7, 9}, std::nullopt},
      {"rest of a CRLF record lost", "5 7 9 11\r\n13\r\n", {5, 7, 9}, 13},
      {"lone CR records", "5\r7\r9\r13\r", {5, 7, 9}, 13},
      {"lone CR blank records", "\r\r5\r\r7,9\r", {5, 7, 9}, std::nullopt},
      {"rest of the record lost up to a lone CR", "5 7 9 note\r70\n", {5, 7, 9}, 70},
      {"lone CR right after a value", "5\r7 9\n", {5, 7, 9}},
      {"CR among blanks", "5 \r 7 9\n", {5, 7, 9}},
      {"null across a lone CR", "5,\r,9\n", {5, -2, 9}},
      {"repeated nulls before a lone CR", "1 2*\r13\n", {1, -2, -3}, 13},
      // Integers in other spellings.
      {"reals cut toward zero", "12.9 -3.5 1e3\n", {12, -3, 1000}},
      {"D exponent, leading and trailing point", "1d2 .5 5.\n", {100, 0, 5}},
      {"upper-case exponents, small negative", "1E3 1D2 -0.9\n", {1000, 100, 0}},
      {"signs and leading zeros", "+5 007 -0\n", {5, 7, 0}},
      {"exponents with signs", "2.5e1 1.5E+1 250e-1\n", {25, 15, 25}},
      {"tiny reals", "1e-400 0e99999 -1e-5\n", {0, 0, 0}},
      {"a real near the top of the range", "2.147483647e9 -2.147483648e9 1e9\n",
       {2147483647, -2147483647 - 1, 1000000000}},
      {"range limits", "2147483647 -2147483648 0\n", {2147483647, -2147483647 - 1, 0}},
  };
  for (const TripleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    source_from_text(s, c.input);
    int32_t a = -1, b = -2, d = -3;
    RequestOutcome o = request([&] { return read_free(s, {item(a), item(b), item(d)}, false); });
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_FALSE(o.end);
    EXPECT_EQ(a, c.want[0]);
    EXPECT_EQ(b, c.want[1]);
    EXPECT_EQ(d, c.want[2]);
    int32_t n = -9;
    RequestOutcome next = request([&] { return read_free(s, {item(n)}, true); });
    ASSERT_EQ(next.status, -1) << next.err;
    if (c.next) {
      EXPECT_FALSE(next.end);
      EXPECT_EQ(n, *c.next);
    } else {
      EXPECT_TRUE(next.end);
      EXPECT_EQ(n, -9);
    }
  }
}

// ---------------------------------------------------------------------------------------
// One value for a 4-byte and for an 8-byte integer: the value read, or the failure.

struct IntResult {
  int status;  // -1: read
  int64_t value;
};
IntResult ok(int64_t v) { return {-1, v}; }
IntResult fails(int status) { return {status, 0}; }

struct IntCase {
  std::string input;
  IntResult i4, i8;
  std::optional<std::string> shown = std::nullopt;  // the value a failure shows, when not the input
};

TEST(FreeReaderInteger, RangesAndMalformedValues) {
  const std::vector<IntCase> cases = {
      {"2147483647", ok(2147483647), ok(2147483647)},
      {"+2147483647", ok(2147483647), ok(2147483647)},
      {"-2147483648", ok(-2147483648LL), ok(-2147483648LL)},
      {"2147483648", fails(64), ok(2147483648LL)},
      {"-2147483649", fails(64), ok(-2147483649LL)},
      {"99999999999", fails(64), ok(99999999999LL)},
      {"00000000000000000000000002147483647", ok(2147483647), ok(2147483647)},
      {"123456789012345678", fails(64), ok(123456789012345678LL)},
      {"1234567890123456789", fails(64), ok(1234567890123456789LL)},
      {"9223372036854775807", fails(64), ok(INT64_MAX)},
      {"-9223372036854775808", fails(64), ok(INT64_MIN)},
      {"9223372036854775808", fails(64), fails(64)},
      {"-9223372036854775809", fails(64), fails(64)},
      {"18446744073709551616", fails(64), fails(64)},
      {"99999999999999999999999999999999", fails(64), fails(64)},
      {"3e9", fails(64), ok(3000000000LL)},
      {"-4.5e9", fails(64), ok(-4500000000LL)},
      {"1e18", fails(64), ok(1000000000000000000LL)},
      {"1e19", fails(64), fails(64)},
      {"1e400", fails(64), fails(64)},
      {"-1e400", fails(64), fails(64)},
      {"1e99999999999999999999", fails(64), fails(64)},
      {"1e-99999999999999999999", ok(0), ok(0)},
      {"-0.0", ok(0), ok(0)},
      {"-1e-400", ok(0), ok(0)},
      {"+9223372036854775807", fails(64), ok(INT64_MAX)},
      {"-2147483648.9", ok(-2147483647LL - 1), ok(-2147483648LL)},
      {"2147483647.5", ok(2147483647), ok(2147483647)},
      {"2147483648.0", fails(64), ok(2147483648LL)},
      {"9.3e18", fails(64), fails(64)},
      // A quoted value for an integer: shown up to its closing quote.
      {"'12'", fails(64), fails(64)},
      {"\"12\"", fails(64), fails(64)},
      {"'12' 5", fails(64), fails(64), "'12'"},
      // Characters that make no number.
      {"12a", fails(59), fails(59)},
      {"A12", fails(59), fails(59)},
      {"+", fails(59), fails(59)},
      {"-", fails(59), fails(59)},
      {"1e", fails(59), fails(59)},
      {"1e+", fails(59), fails(59)},
      {"e5", fails(59), fails(59)},
      {".", fails(59), fails(59)},
      {"1.2.3", fails(59), fails(59)},
      {"--5", fails(59), fails(59)},
      {"5-", fails(59), fails(59)},
      {"0x10", fails(59), fails(59)},
      {"1.5x", fails(59), fails(59)},
      {"3*12a", fails(59), fails(59), "12a"},
      {"0*5", fails(59), fails(59)},  // no repeat count: the value as it stands is no number
      // A carriage return ends a value, before a line feed or not; the range holds all the same.
      {"5\r 7", ok(5), ok(5)},
      {"5\r7", ok(5), ok(5)},
      {"-5\r", ok(-5), ok(-5)},
      {"1.5\r", ok(1), ok(1)},
      {"2147483648\r", fails(64), ok(2147483648LL), "2147483648"},
      {"12a\r", fails(59), fails(59), "12a"},
      // Bytes that do not print are shown escaped.
      {std::string("1\0002", 3), fails(59), fails(59), "1\\x002"},
      {std::string("\0", 1), fails(59), fails(59), "\\x00"},
      {"12\xff", fails(59), fails(59), "12\\xff"},
      {"\xc3\xa9" "7", fails(59), fails(59), "\xc3\xa9" "7"},  // valid UTF-8 as it is
      {"7\x1b[2J", fails(59), fails(59), "7\\x1b[2J"},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE("value " + c.input);
    const std::string where = ": '" + c.shown.value_or(c.input) + "', on ";
    {
      Source s;
      source_from_text(s, c.input + "\n");
      int32_t v = -5;
      RequestOutcome o = request([&] { return read_free(s, {item(v)}, false); });
      EXPECT_EQ(o.status, c.i4.status) << o.err;
      if (c.i4.status == -1) {
        EXPECT_EQ(v, c.i4.value);
      } else {
        expect_failure_message(o.err, c.i4.status, where + "standard input line 1");
      }
    }
    {
      Source s;
      source_from_text(s, c.input + "\n", "anc.txt");
      int64_t v = -5;
      RequestOutcome o = request([&] { return read_free(s, {item(v)}, false); });
      EXPECT_EQ(o.status, c.i8.status) << o.err;
      if (c.i8.status == -1) {
        EXPECT_EQ(v, c.i8.value);
      } else {
        expect_failure_message(o.err, c.i8.status, where + "anc.txt line 1");
      }
    }
  }
}

// The items of a data record must be given: a record that leaves one without a value
// (a null value, a slash, repeated nulls) is a failure naming the item, the record and
// its line, where a dialogue answer keeps its preset.
TEST(FreeReaderRequest, NeededItemWithoutAValueIsFailure59) {
  struct Case {
    const char* name;
    std::string input;
    const char* item;
    const char* record;
    int line;
  };
  const std::vector<Case> cases = {
      {"null between commas", "5,,9\n", "dam", "5,,9", 1},
      {"null with blanks", "5 , , 9\n", "dam", "5 , , 9", 1},
      {"comma first", "\n\n,7 9\n", "sire", ",7 9", 3},
      {"null across a line end", "5,\n,9\n", "dam", ",9", 2},
      {"slash first", "/ 5 7 9\n", "sire", "/ 5 7 9", 1},
      {"slash after one value", "5/ 7 9\n", "dam", "5/ 7 9", 1},
      {"repeated nulls", "2*,9\n", "sire", "2*,9", 1},
      {"repeated nulls at the end", "5 2*\r\n", "dam", "5 2*", 1},
      {"repeated nulls before a lone CR", "5 2*\r9\n", "dam", "5 2*", 1},
      {"comma first after lone CRs", "\r\r,7 9\rnext\n", "sire", ",7 9", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    source_from_text(s, c.input, "ped.txt");
    int32_t sire = -1, dam = -2, year = -3;
    RequestOutcome o = request([&] {
      return read_free(s, {needed(sire, "sire"), needed(dam, "dam"), needed(year, "birth year")}, false);
    });
    EXPECT_EQ(o.status, 59);
    expect_failure_message(o.err, 59,
                           std::string("a record without a value for the ") + c.item + ": '" + c.record +
                               "', on ped.txt line " + std::to_string(c.line));
  }
  // The hint follows the item's name; values beyond the needed ones are never read.
  Source s;
  source_from_text(s, "4,,\n5/ 6\n", "ped.txt");
  int32_t a = 0, b = 0;
  ASSERT_EQ(request([&] { return read_free(s, {needed(a, "sire")}, false); }).status, -1);
  RequestOutcome o = request([&] { return read_free(s, {needed(a, "sire"), needed(b, "dam", "write 0")}, false); });
  expect_failure_message(o.err, 59, "a record without a value for the dam (write 0): '5/ 6', on ped.txt line 2");
}

// ---------------------------------------------------------------------------------------
// One text value, into a buffer that holds other characters before the request.

struct TextCase {
  const char* name;
  std::string input;
  std::string want;                 // before the blank padding
  std::optional<std::string> next = std::nullopt;  // the value the next request reads
};

TEST(FreeReaderText, QuotesSeparatorsAndPadding) {
  const std::string v128 = std::string(127, 'r') + "s";
  const std::vector<TextCase> cases = {
      {"unquoted path stops at the slash", "data/ped.txt\nnext\n", "data", "next"},
      {"unquoted name stops at the blank", "two names\nnext\n", "two", "next"},
      {"unquoted name stops at the comma", "a,b\n", "a"},
      {"blanks and tabs around", "  \t name \t\n", "name"},
      {"apostrophes keep blank, comma and slash", "'my dir/a,b.txt' x\nnext\n", "my dir/a,b.txt",
       "next"},
      {"double quotes keep blank and slash", "\"my dir/a b\"\n", "my dir/a b"},
      {"doubled apostrophe", "'it''s'\n", "it's"},
      {"doubled double quote", "\"say \"\"hi\"\"\"\n", "say \"hi\""},
      {"double quotes inside apostrophes", "'say \"hi\"'\n", "say \"hi\""},
      {"apostrophe inside double quotes", "\"it's\"\n", "it's"},
      {"empty quoted value", "''\n", ""},
      {"quoted value over a line end", "'ab\ncd' rest\nnext\n", "abcd", "next"},
      {"quoted value over a CRLF line end", "'ab\r\ncd'\r\nnext\r\n", "abcd", "next"},
      {"quoted value over several lines", "\"a\n\nb\nc\"\n", "abc"},
      {"quoted value over lone CRs", "'ab\rcd\r\re'\rnext\r", "abcde", "next"},
      {"lone CR ends an unquoted value and its record", "a\rb\n", "a", "b"},
      {"rest of the record lost up to a lone CR", "639 note\r70\n", "639", "70"},
      {"CR then a blank", "name\r \nnext\n", "name", "next"},
      {"tab inside a quoted value", "'a\tb'\n", "a\tb"},
      {"quote inside an unquoted value", "ab'c\n", "ab'c"},
      {"CRLF record", "name\r\nnext\r\n", "name", "next"},
      {"asterisk without a count is a character", "file*.txt\n", "file*.txt"},
      {"lone asterisk", "*\n", "*"},
      {"value after blank records", "\n \n\tname\n", "name"},
      {"value of 128 and trailing blanks", "'" + v128 + "   '\n", v128},
      {"value of 128 fills the buffer", "'" + v128 + "'\n", v128},
      {"last line without line feed", "last", "last"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    source_from_text(s, c.input);
    TextBuffer t;
    std::memset(t, 'x', kTextLen);
    RequestOutcome o = request([&] { return read_free(s, {item(t)}, false); });
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_FALSE(o.end);
    EXPECT_EQ(text_of(t), padded(c.want));
    if (c.next) {
      TextBuffer n;
      RequestOutcome o2 = request([&] { return read_free(s, {item(n)}, true); });
      ASSERT_EQ(o2.status, -1) << o2.err;
      EXPECT_FALSE(o2.end);
      EXPECT_EQ(text_of(n), padded(*c.next));
    }
  }
}

// A text value is a file name: cut to its buffer it would name another file.
TEST(FreeReaderText, ValueLongerThanItsBufferIsFailure66) {
  const std::string shown = std::string(60, 'q') + "...";
  const std::string q100(100, 'q'), q29(29, 'q'), q130(130, 'q');
  for (const std::string& input : {std::string(129, 'q'), std::string("'").append(q130).append("'"),
                                   std::string("\n'").append(q100).append("\n").append(q29).append(" '")}) {
    SCOPED_TRACE(input);
    Source s;
    source_from_text(s, input + "\nnext\n");
    TextBuffer t;
    RequestOutcome o = request([&] { return read_free(s, {item(t)}, false); });
    EXPECT_EQ(o.status, 66);
    const std::string length = input[0] == 'q' ? "129" : input[0] == '\'' ? "130" : "129";
    expect_failure_message(o.err, 66,
                           "a file name of " + length + " bytes, more than 128: '" + shown +
                               "', on standard input line " + (input[0] == '\n' ? "2" : "1"));
  }
}

struct TextRepeatCase {
  const char* name;
  std::string input;
  std::string want[3];  // "x" marks an item left as it was
};

TEST(FreeReaderText, RepeatsAndNulls) {
  const std::vector<TextRepeatCase> cases = {
      {"repeated unquoted text", "2*abc z\n", {"abc", "abc", "z"}},
      {"repeated quoted text", "2*'a b' z\n", {"a b", "a b", "z"}},
      {"repeated double-quoted text", "3*\"p/q\"\n", {"p/q", "p/q", "p/q"}},
      {"repeated nulls", "2*,z\n", {"x", "x", "z"}},
      {"a zero count is no repeat", "0*a 00*b 1*2*c\n", {"0*a", "00*b", "2*c"}},
      {"null in the middle", "a,,c\n", {"a", "x", "c"}},
      {"slash after the first", "a/ b c\n", {"a", "x", "x"}},
      {"lone slash", "/\n", {"x", "x", "x"}},
  };
  for (const TextRepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    source_from_text(s, c.input);
    TextBuffer t[3];
    for (TextBuffer& b : t) set_text(b, "x");
    RequestOutcome o = request([&] { return read_free(s, {item(t[0]), item(t[1]), item(t[2])}, false); });
    ASSERT_EQ(o.status, -1) << o.err;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(text_of(t[i]), padded(c.want[i])) << "item " << i + 1;
  }
}

// A value with a request for an integer and a text on one record, in that order.
TEST(FreeReaderText, MixedItemsOnOneRecord) {
  Source s;
  source_from_text(s, "12 'ped file' 3000000000\n");
  int32_t id = 0;
  TextBuffer name;
  int64_t big = 0;
  RequestOutcome o = request([&] { return read_free(s, {item(id), item(name), item(big)}, false); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(id, 12);
  EXPECT_EQ(text_of(name), padded("ped file"));
  EXPECT_EQ(big, 3000000000LL);
}

// ---------------------------------------------------------------------------------------
// A value may hold up to 2049 characters, quoted or not; one more is a fatal failure.

enum class Kind { I4, I8, Text };

struct LongCase {
  const char* name;
  std::string input;
  Kind kind;
  int status;                 // -1: read
  std::string want_text = "";  // the text read; for a failure, the value its message shows
  int64_t want_int = 0;
  int line = 1;               // where a failure's message places the value
};

// The pieces joined; plain concatenation with literals upsets one compiler's overlap check.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

TEST(FreeReaderLimit, ValuesOf2049AndOf2050Characters) {
  const std::string zeros2048(2048, '0');
  const std::string text2049 = cat({"b", std::string(2047, 'c'), "d"});
  const std::string text2050 = cat({text2049, "e"});
  // A message shows the first 60 characters of the value.
  const std::string zeros_shown = cat({std::string(60, '0'), "..."});
  const std::string text_shown = cat({"b", std::string(59, 'c'), "..."});
  const std::vector<LongCase> cases = {
      {"integer of 2049 with leading zeros", cat({zeros2048, "7"}), Kind::I4, -1, "", 7},
      {"8-byte integer of 2049", cat({zeros2048, "9"}), Kind::I8, -1, "", 9},
      {"signed integer of 2049", cat({"-", zeros2048.substr(1), "8"}), Kind::I4, -1, "", -8},
      {"integer of 2050", cat({zeros2048, "07"}), Kind::I4, 59, zeros_shown},
      {"8-byte integer of 2050", cat({zeros2048, "09"}), Kind::I8, 59, zeros_shown},
      {"integer of 2050 on the third line", cat({"\n \n", zeros2048, "07"}), Kind::I4, 59, zeros_shown, 0, 3},
      {"real of 2049", cat({"1.", std::string(2047, '5')}), Kind::I4, -1, "", 1},
      // A text this long is read whole, and then too long for a file name.
      {"text of 2049", text2049, Kind::Text, 66, text_shown},
      {"quoted text of 2049", cat({"'", text2049, "'"}), Kind::Text, 66, text_shown},
      {"quoted text of 2049 with a doubled quote",
       cat({"'", text2049.substr(0, 100), "''", text2049.substr(101), "'"}), Kind::Text, 66, text_shown},
      {"quoted text of 2049 over line ends",
       cat({"'", text2049.substr(0, 1000), "\r\n", text2049.substr(1000), "\n'"}), Kind::Text, 66, text_shown},
      {"text of 2050", text2050, Kind::Text, 59, text_shown},
      {"integer of 10,000,000", std::string(10000000, '9'), Kind::I8, 59, cat({std::string(60, '9'), "..."})},
      {"quoted text of 2050", cat({"'", text2050, "'"}), Kind::Text, 59, text_shown},
      {"quoted text of 2050 over line ends, from the second line",
       cat({"\n'", text2050.substr(0, 1000), "\n\n", text2050.substr(1000), "'"}), Kind::Text, 59, text_shown, 0,
       2},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    source_from_text(s, c.input + "\n");
    int32_t i4 = -5;
    int64_t i8 = -5;
    TextBuffer t;
    set_text(t, "x");
    RequestOutcome o = request([&] {
      switch (c.kind) {
        case Kind::I4: return read_free(s, {item(i4)}, false);
        case Kind::I8: return read_free(s, {item(i8)}, false);
        case Kind::Text: break;
      }
      return read_free(s, {item(t)}, false);
    });
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status != -1) {
      expect_failure_message(o.err, c.status,
                             ": '" + c.want_text + "', on standard input line " + std::to_string(c.line));
      continue;
    }
    if (c.kind == Kind::I4) {
      EXPECT_EQ(i4, c.want_int);
    } else if (c.kind == Kind::I8) {
      EXPECT_EQ(i8, c.want_int);
    } else {
      EXPECT_EQ(text_of(t), padded(c.want_text));
    }
  }
}

// ---------------------------------------------------------------------------------------
// The end of input.

TEST(FreeReaderEnd, HandledEndKeepsTheValuesReadBeforeIt) {
  Source s;
  source_from_text(s, "1 2000\n");
  int32_t sex = 2, first = 2015, last = 2020;
  RequestOutcome o = request([&] { return read_free(s, {item(sex), item(first), item(last)}, true); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_TRUE(o.end);
  EXPECT_EQ(sex, 1);
  EXPECT_EQ(first, 2000);
  EXPECT_EQ(last, 2020);
  EXPECT_EQ(o.err, "");
}

// The message places the end on the source's last line; an unterminated quoted value is
// shown from its opening quote, on the line where that quote stands. A quoted value still
// open at the end fails even in a request that handles the end: the rest of the answer or
// record is lost, or was never written.
TEST(FreeReaderEnd, UnhandledEndOrOpenQuoteIsFailure24NamingTheStreamAndTheLine) {
  struct Case {
    const char* name;
    std::string input;
    std::string stream;
    std::string where;
    bool open_quote = false;  // failure 24 also when the end is handled
  };
  const std::string long_text(70, 't');
  const std::vector<Case> cases = {
      {"values missing", "1 2000\n", "standard input", ", on standard input line 1"},
      {"values missing, last line without line feed", "1\n2000", "ped.txt", ", on ped.txt line 2"},
      {"empty input", "", "standard input", ", on standard input line 1"},
      {"blank records only", "\n  \n\t\r\n", "ped.txt", ", on ped.txt line 3"},
      {"blank records after the values", "1\n2\n\n\n", "ped.txt", ", on ped.txt line 4"},
      {"blank records ending in lone CRs", "1\r2\r\r", "ped.txt", ", on ped.txt line 3"},
      {"last line after a lone CR", "1\r2", "ped.txt", ", on ped.txt line 2"},
      {"unterminated quote", "'abc def\n", "standard input", ": ''abc def', on standard input line 1", true},
      {"unterminated quote without a line end", "'out", "standard input", ": ''out', on standard input line 1",
       true},
      {"unterminated double quote over lines", "\n\"abc\ndef\n\n", "standard input",
       ": '\"abcdef', on standard input line 2", true},
      {"unterminated quote after lone CRs", "\r\r'abc\rdef\r\r\n", "standard input",
       ": ''abcdef', on standard input line 3", true},
      {"unterminated quote after a value", "1 '" + long_text, "anc.txt",
       ": ''" + long_text.substr(0, 59) + "...', on anc.txt line 1", true},
      {"unterminated repeated quote", "\n2*'a b\n", "anc.txt", ": ''a b', on anc.txt line 2", true},
  };
  for (const Case& c : cases) {
    for (bool handle_end : {false, true}) {
      if (handle_end && !c.open_quote) continue;
      SCOPED_TRACE(std::string(c.name) + (handle_end ? ", end handled" : ""));
      Source s;
      source_from_text(s, c.input, c.stream);
      TextBuffer t1, t2;
      int32_t n = 0;
      RequestOutcome o = request([&] { return read_free(s, {item(t1), item(t2), item(n)}, handle_end); });
      EXPECT_EQ(o.status, 24);
      expect_failure_message(o.err, 24, c.where);
    }
  }
}

// A quote that opens a value for an integer fails there and then, closed or not, whether
// or not the caller handles the end: a stray quote never reads on to the end of the input.
TEST(FreeReaderInteger, QuoteOpeningAValueFailsAtOnce) {
  struct Case {
    const char* name;
    std::string input;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"never closed", "'5 3 4\n6 7 8\n9 9 9\n", ": ''5 3 4', on ped.txt line 1"},
      {"never closed, on a later record", "1 2\n'3\n4 5 6\n", ": ''3', on ped.txt line 2"},
      {"closed", "1 \"2\" 3\n", ": '\"2\"', on ped.txt line 1"},
      {"closed on a later line", "1 '2\n' 3\n", ": ''2', on ped.txt line 1"},
      {"after a comma", "1,'2',3\n", ": ''2'', on ped.txt line 1"},
      {"after a repeat count", "2*'7'\n", ": ''7'', on ped.txt line 1"},
      {"lone quote at the end", "1 2\n\n'", ": ''', on ped.txt line 3"},
      {"before a CRLF line end", "1 2 '3\r\n4\r\n", ": ''3', on ped.txt line 1"},
      {"before a lone CR", "1 2 '3\r4\r", ": ''3', on ped.txt line 1"},
      {"after lone CRs", "1\r2\r'3 x\r4", ": ''3 x', on ped.txt line 3"},
      {"control bytes shown escaped", "'\x01\t9\n", ": ''\\x01\\x099', on ped.txt line 1"},
  };
  for (const Case& c : cases) {
    for (bool handle_end : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (handle_end ? ", end handled" : ""));
      Source s;
      source_from_text(s, c.input, "ped.txt");
      int32_t a = -1, b = -2, d = -3;
      RequestOutcome o = request([&] { return read_free(s, {item(a), item(b), item(d)}, handle_end); });
      EXPECT_EQ(o.status, 64);
      expect_failure_message(o.err, 64, c.where);
    }
  }
}

TEST(FreeReaderEnd, HandledEndCases) {
  struct Case {
    const char* name;
    std::string input;
    bool end;
  };
  const std::vector<Case> cases = {
      {"empty input", "", true},
      {"blank records only", "\n  \n\t\r\n\r\n", true},
      {"lone CRs only", "\r\r \r", true},
      {"all values on the last line", "5", false},
      {"a slash is no end", "/", false},
      {"repeated nulls fill the request", "3*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source s;
    source_from_text(s, c.input);
    TextBuffer t;
    set_text(t, "kept");
    RequestOutcome o = request([&] { return read_free(s, {item(t)}, true); });
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(o.end, c.end);
    if (c.end) {
      EXPECT_EQ(text_of(t), padded("kept"));
    }
    EXPECT_EQ(o.err, "");
  }
}

// Once the last record has been used, the next request meets the end, whether or not that
// record ended with a line feed.
TEST(FreeReaderEnd, RequestAfterTheLastRecord) {
  for (const char* input : {"5\n", "5", "5 6 7\n", "'a\nb'", "5\r", "5 6\r\n", "'a\rb'\r"}) {
    SCOPED_TRACE(input);
    Source s;
    source_from_text(s, input);
    TextBuffer t;
    ASSERT_EQ(request([&] { return read_free(s, {item(t)}, false); }).status, -1);
    RequestOutcome o = request([&] { return read_free(s, {item(t)}, true); });
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_TRUE(o.end);
  }
}

// The listing names the operations in progress, innermost first.
TEST(FreeReaderEnd, FailureMessageListsOperationsInProgress) {
  Source s;
  source_from_text(s, "", "ped.txt");
  int32_t id = 0;
  RequestOutcome o = request([&] {
    Trace outer("run_analysis");
    Trace inner("count_pedigree");
    return read_free(s, {item(id)}, false);
  });
  EXPECT_EQ(o.status, 24);
  const size_t nl = o.err.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string first = o.err.substr(0, nl);
  EXPECT_EQ(first.rfind("ancestry: fatal failure 24: ", 0), 0u) << first;
  EXPECT_GT(first.size(), std::string("ancestry: fatal failure 24: , on ped.txt line 1").size());
  EXPECT_TRUE(first.ends_with(", on ped.txt line 1")) << first;
  EXPECT_EQ(o.err.substr(nl + 1), "  in read_free <- count_pedigree <- run_analysis\n");
}

// ---------------------------------------------------------------------------------------
// An interactive source: a request that has all its values reads nothing more, so an answer
// typed on its line is taken without waiting for the next line. The pipe does not block, so
// a read beyond what was written fails instead of waiting.

class FreeReaderPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    ASSERT_EQ(::fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
    init_records(io_);
    io_.in.fd = fds_[0];
  }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void type(const std::string& line) {
    ASSERT_EQ(::write(fds_[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  int fds_[2] = {-1, -1};
  Records io_;
};

TEST_F(FreeReaderPipe, AnswerIsTakenWithoutWaitingForMore) {
  TextBuffer name;
  int32_t a = 0, b = 0, c = 0;

  type("ped.txt extra\n");
  RequestOutcome o = request([&] { return read_free(io_.in, {item(name)}, false); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(text_of(name), padded("ped.txt"));

  type("'my file'\n");
  o = request([&] { return read_free(io_.in, {item(name)}, false); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(text_of(name), padded("my file"));

  type("1\n2000\n");
  o = request([&] { return read_free(io_.in, {item(a), item(b)}, true); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_FALSE(o.end);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2000);

  type("5 6 7\r\n");
  o = request([&] { return read_free(io_.in, {item(a), item(b), item(c)}, true); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(c, 7);

  // A lone CR ends the answer: nothing after it is awaited, and the next answer follows it.
  type("8 9\r");
  o = request([&] { return read_free(io_.in, {item(a)}, false); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(a, 8);
  type("10\r");
  o = request([&] { return read_free(io_.in, {item(a)}, false); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(a, 10);

  type("/\n");
  o = request([&] { return read_free(io_.in, {item(name)}, true); });
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_FALSE(o.end);
  EXPECT_EQ(text_of(name), padded("my file"));
}

}  // namespace
