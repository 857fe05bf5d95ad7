#include "free_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "stop.h"

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A value ends at a blank, tab, comma, slash, line end or the end of input. A carriage
// return is a line end, alone or before a line feed.
bool ends_value(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\n' || c == '\r' || c == -1;
}

// Drops the rest of the record: up to a line feed or a carriage return, whichever comes
// first; the line feed of a CR LF is then white space before the next value. Searched a
// window at a time, so that a file without the one never has the rest of the buffer
// searched for it at every record.
void skip_record(Source& s) {
  constexpr size_t kWindow = 256;
  for (;;) {
    if (s.pos == s.end && source_fill(s, 1) == 0) return;
    const char* p = s.buf.get() + s.pos;
    const size_t n = s.end - s.pos < kWindow ? s.end - s.pos : kWindow;
    const void* nl = std::memchr(p, '\n', n);
    const size_t before_nl = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - p) : n;
    const void* cr = std::memchr(p, '\r', before_nl);
    if (cr != nullptr) {
      s.pos += static_cast<size_t>(static_cast<const char*>(cr) - p) + 1;
      return;
    }
    s.pos += before_nl;
    if (nl != nullptr) {
      ++s.pos;
      return;
    }
  }
}

std::string_view value_of(const Source& s, size_t len) { return {s.value, len}; }

// A failure of the value that ends at the current position; `lines` line ends lie inside it
// (a quoted value may run over lines), so it began that many lines earlier.
[[noreturn]] void value_failure(Source& s, int status, const char* what, size_t len, uint64_t lines = 0) {
  fatal_at(status, what, s.name, source_line(s, s.pos) - lines, value_of(s, len));
}

// The line around the current position, as far as the buffer holds it: the record that a
// message about a missing value shows.
std::string_view current_line(const Source& s) {
  const char* b = s.buf.get();
  size_t a = s.pos, e = s.pos;
  while (a > 0 && b[a - 1] != '\n' && b[a - 1] != '\r') --a;
  while (e < s.end && b[e] != '\n' && b[e] != '\r') ++e;
  return {b + a, e - a};
}

// A needed item that its record leaves without a value: taking the previous record's value
// would silently misread the file.
void check_given(Source& s, const Item& it) {
  if (it.need == nullptr) return;
  std::string what = std::string("a record without a value for the ") + it.need;
  if (it.hint != nullptr) what += std::string(" (") + it.hint + ")";
  fatal_at(FAIL_BAD_VALUE, what, s.name, source_line(s, s.pos), current_line(s));
}

[[noreturn]] void too_long(Source& s, uint64_t lines = 0) {
  const std::string what = "a value longer than " + std::to_string(kMaxValue) + " characters";
  value_failure(s, FAIL_BAD_VALUE, what.c_str(), kMaxValue, lines);
}

// A quote that opens a value for an integer: a failure at once, whether or not the quote is
// ever closed. The message shows the value up to its closing quote or the end of its line.
[[noreturn]] void quoted_integer(Source& s) {
  const uint64_t line = source_line(s, s.pos);
  const int q = source_peek(s);
  size_t len = 0;
  for (int c = q; len < kMaxValue && c != -1 && c != '\n' && c != '\r'; c = source_peek(s)) {
    s.value[len++] = static_cast<char>(c);
    ++s.pos;
    if (c == q && len > 1) break;
  }
  fatal_at(FAIL_OUT_OF_RANGE, "a quoted value for an integer", s.name, line, value_of(s, len));
}

bool is_quote(int c) { return c == '\'' || c == '"'; }

// What one scan of the source gave.
struct Scan {
  enum Kind { Value, Nulls } kind;
  int64_t repeat;
  size_t len;
  bool quoted;
  uint64_t lines = 0;  // line ends inside a quoted value
};

// A quoted value that the input ends inside, in any request: what follows the quote is lost
// or was never written. Shown from its opening quote, which is where the user has to look.
[[noreturn]] void open_at_end(Source& s, char quote, size_t len, uint64_t lines) {
  std::memmove(s.value + 1, s.value, len < kMaxValue ? len : kMaxValue);
  s.value[0] = quote;
  fatal_at(FAIL_END_OF_INPUT, "end of input inside a quoted value", s.name, source_line(s, s.pos) - lines,
           value_of(s, len + 1));
}

// A quoted value, from its opening quote: the enclosing quote written twice is one; line
// ends (a line feed, a carriage return, both) add nothing.
Scan scan_quoted(Source& s, int64_t repeat) {
  int q = source_peek(s);
  ++s.pos;
  size_t len = 0;
  uint64_t lines = 0;
  for (;;) {
    int c = source_peek(s);
    if (c == -1) open_at_end(s, static_cast<char>(q), len, lines);
    ++s.pos;
    if (c == q) {
      if (source_peek(s) != q) break;
      ++s.pos;
    } else if (c == '\n') {
      ++lines;
      continue;
    } else if (c == '\r') {
      if (source_peek(s) != '\n') ++lines;  // else counted at its line feed
      continue;
    }
    if (len == kMaxValue) too_long(s, lines);
    s.value[len++] = static_cast<char>(c);
  }
  return {Scan::Value, repeat, len, true, lines};
}

// Characters that end, or may end, an unquoted value; every other one is copied as it is.
struct SpecialTable {
  bool is[256] = {};
  constexpr SpecialTable() {
    for (unsigned char c : {' ', '\t', ',', '/', '\n', '\r', '*'}) is[c] = true;
  }
};
constexpr SpecialTable kSpecial;

// Copies ordinary characters of an unquoted value into s.value, through buffer refills.
void copy_ordinary(Source& s, size_t& len) {
  for (;;) {
    const char* b = s.buf.get();
    size_t p = s.pos, e = s.end;
    while (p < e && !kSpecial.is[static_cast<unsigned char>(b[p])]) {
      if (len == kMaxValue) too_long(s);
      s.value[len++] = b[p++];
    }
    s.pos = p;
    if (p < e || source_fill(s, 1) == 0) return;
  }
}

bool all_digits(const char* v, size_t len) {
  for (size_t i = 0; i < len; ++i)
    if (v[i] < '0' || v[i] > '9') return false;
  return len > 0;
}

// The next value; `for_integer` when the first item it gives a value is an integer.
Scan scan_value(Source& s, bool for_integer) {
  int c = source_peek(s);
  if (is_quote(c)) return scan_quoted(s, 1);
  size_t len = 0;
  int64_t repeat = 1;
  bool may_repeat = true;  // no repeat count seen yet
  for (;;) {
    copy_ordinary(s, len);
    c = source_peek(s);
    if (ends_value(c)) break;
    int64_t r = 0;
    if (c == '*' && may_repeat && all_digits(s.value, len)) {
      for (size_t i = 0; i < len; ++i) r = r < 1000000000 ? r * 10 + (s.value[i] - '0') : r;
    }
    if (r > 0) {
      // r*c: a repeat count, then a value, or a separator for r null values.
      repeat = r;
      ++s.pos;
      c = source_peek(s);
      if (is_quote(c)) {
        if (for_integer) quoted_integer(s);
        return scan_quoted(s, repeat);
      }
      if (ends_value(c)) return {Scan::Nulls, repeat, 0, false};
      len = 0;
      may_repeat = false;
      continue;
    }
    // An asterisk that is no repeat count: 0*x is the value as it stands.
    may_repeat = false;
    if (len == kMaxValue) too_long(s);
    s.value[len++] = static_cast<char>(c);
    ++s.pos;
  }
  return {Scan::Value, repeat, len, false};
}

// The bits of an integer item.
int bits_of(ItemKind k) { return k == ItemKind::I2 ? 16 : k == ItemKind::I4 ? 32 : 64; }

// A 2-byte item is named with its range, narrower than a reader of the file may expect.
[[noreturn]] void out_of_range(Source& s, const Item& it, size_t len) {
  std::string what = "a value outside the range of its integer item";
  if (it.kind == ItemKind::I2) {
    if (it.need != nullptr) what = std::string("a value outside the range of the ") + it.need;
    what += " (-32768 to 32767)";
  }
  value_failure(s, FAIL_OUT_OF_RANGE, what.c_str(), len);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A value written as a real for an integer item (12.9, -3.5, 1e3, 1d2, .5), converted as a
// real and cut toward zero. False when the value is no real number.
bool real_to_integer(Source& s, const Item& it, size_t len, int64_t& out) {
  const char* v = s.value;
  const char* p = v;
  const char* end = v + len;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int64_t int_digits = 0, digits = 0, first_nonzero = -1;
  bool point = false;
  for (; p < end && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (first_nonzero < 0 && *p != '0') first_nonzero = digits;
    ++digits;
    if (!point) ++int_digits;
  }
  if (digits == 0) return false;
  int64_t exp = 0;
  if (p < end) {
    if (*p != 'e' && *p != 'E' && *p != 'd' && *p != 'D') return false;
    ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    if (p == end) return false;
    for (; p < end; ++p) {
      if (!is_digit(*p)) return false;
      if (exp < 100000000) exp = exp * 10 + (*p - '0');
    }
    if (neg) exp = -exp;
  }
  // The first non-zero digit stands at 10^(m-1): below 1 the value cuts to 0, and from
  // 10^19 on it lies outside every integer item.
  int64_t m = first_nonzero < 0 ? 0 : int_digits - first_nonzero + exp;
  if (m <= 0) {
    out = 0;
    return true;
  }
  if (m > 19) out_of_range(s, it, len);
  char buf[kMaxValue + 1];
  size_t n = 0;
  for (const char* q = v; q < end; ++q)
    if (*q != '+') buf[n++] = (*q == 'd' || *q == 'D') ? 'e' : *q;
  double d = 0;
  std::from_chars(buf, buf + n, d);
  d = std::trunc(d);
  const double hi = std::ldexp(1.0, bits_of(it.kind) - 1);
  if (!(d >= -hi && d < hi)) out_of_range(s, it, len);
  out = static_cast<int64_t>(d);
  return true;
}

// An integer within its item's range.
void store(const Item& it, int64_t value) {
  switch (it.kind) {
    case ItemKind::I2: *static_cast<int16_t*>(it.place) = static_cast<int16_t>(value); break;
    case ItemKind::I4: *static_cast<int32_t*>(it.place) = static_cast<int32_t>(value); break;
    default: *static_cast<int64_t*>(it.place) = value; break;
  }
}

void assign(const Item& it, Source& s, const Scan& v) {
  if (it.kind == ItemKind::Text) {
    // A file name cut to its buffer would name another file; trailing blanks are no part of it.
    size_t n = v.len;
    while (n > kTextLen && s.value[n - 1] == ' ') --n;
    if (n > kTextLen)
      value_failure(s, FAIL_BUFFER_OVERFLOW,
                    ("a file name of " + std::to_string(n) + " bytes, more than " + std::to_string(kTextLen))
                        .c_str(),
                    v.len, v.lines);
    char* t = static_cast<char*>(it.place);
    std::memcpy(t, s.value, n);
    std::memset(t + n, ' ', kTextLen - n);
    return;
  }
  // A repeated quoted value that gave a text item its value first.
  if (v.quoted) value_failure(s, FAIL_OUT_OF_RANGE, "a quoted value for an integer", v.len, v.lines);
  const char* p = s.value;
  const char* end = s.value + v.len;
  bool neg = false;
  if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
  // Sign and digits: exact, with the item's range.
  const uint64_t limit = (uint64_t{1} << (bits_of(it.kind) - 1)) - (neg ? 0 : 1);
  uint64_t acc = 0;
  const char* q = p;
  bool over = false;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    unsigned dgt = static_cast<unsigned>(*q - '0');
    if (acc > (limit - dgt) / 10) over = true;
    else acc = acc * 10 + dgt;
  }
  int64_t value;
  if (q == end && q > p) {
    if (over) out_of_range(s, it, v.len);
    value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  } else if (!real_to_integer(s, it, v.len, value)) {
    value_failure(s, FAIL_BAD_VALUE, "a value for an integer that is not a number", v.len);
  }
  store(it, value);
}

// The common value: up to 18 digits followed by a blank, tab, line end (CR or LF), comma or
// slash, within the item's range, stored straight from the buffer. Anything else is left to
// the general reading.
bool plain_integer(Source& s, const Item& it) {
  const char* b = s.buf.get();
  size_t p = s.pos, e = s.end;
  size_t stop = e - p > 18 ? p + 18 : e;
  uint64_t acc = 0;
  while (p < stop && b[p] >= '0' && b[p] <= '9') acc = acc * 10 + static_cast<unsigned>(b[p++] - '0');
  if (p == stop) return false;  // too long, or at the buffer's end: the general reading decides
  char c = b[p];
  if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != '/') return false;
  if (acc >> (bits_of(it.kind) - 1) != 0) return false;
  store(it, static_cast<int64_t>(acc));
  s.pos = p;
  return true;
}

}  // namespace

bool read_free(Source& s, std::initializer_list<Item> items, bool handle_end) {
  Trace t("read_free");
  if (s.mid_record) skip_record(s);
  s.mid_record = false;
  const Item* it = items.begin();
  const Item* last = items.end();
  bool separated = true;  // a comma now would be a null value, not the separator of a value
  while (it < last) {
    int c = source_peek(s);
    while (is_blank(c)) {
      ++s.pos;
      c = source_peek(s);
    }
    s.mid_record = true;
    if (c == -1) {
      if (handle_end) return true;
      fatal_at(FAIL_END_OF_INPUT, "end of input in a request that needs more values", s.name,
               source_last_line(s));
    }
    if (c == ',') {
      if (separated) check_given(s, *it++);  // a null value: the item keeps what it held
      ++s.pos;
      separated = true;
      continue;
    }
    if (c == '/') {  // the rest of the record is skipped by the next request
      check_given(s, *it);
      return false;
    }
    if (it->kind != ItemKind::Text && is_quote(c)) quoted_integer(s);
    if (it->kind != ItemKind::Text && c >= '0' && c <= '9' && plain_integer(s, *it)) {
      ++it;
      separated = false;
      if (source_peek(s) == ',') {
        ++s.pos;
        separated = true;
      }
      continue;
    }
    Scan v = scan_value(s, it->kind != ItemKind::Text);
    for (int64_t r = 0; r < v.repeat && it < last; ++r, ++it) {
      if (v.kind == Scan::Value)
        assign(*it, s, v);
      else
        check_given(s, *it);
    }
    separated = false;
    if (source_peek(s) == ',') {
      ++s.pos;
      separated = true;
    }
  }
  return false;
}
