#include "stop.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

constexpr int kTraceDepth = 32;
const char* trace_names[kTraceDepth];
int trace_depth = 0;

// Standard error takes whole lines in one write, so that nothing interleaves with a report line.
void put_error_line(const char* text, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(2, text, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nothing is left to tell the failure to
    }
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void append(char* buf, size_t cap, size_t& len, std::string_view s) {
  size_t n = s.size() < cap - len ? s.size() : cap - len;
  std::memcpy(buf + len, s.data(), n);
  len += n;
}

// The length of the valid UTF-8 sequence that a byte above 127 begins, or 0: overlong
// forms, surrogates and code points above U+10FFFF are no valid sequence.
size_t utf8_length(const unsigned char* p, size_t n) {
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  size_t len;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    len = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    len = 3;
    if (p[0] == 0xE0) lo = 0xA0;
    if (p[0] == 0xED) hi = 0x9F;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    len = 4;
    if (p[0] == 0xF0) lo = 0x90;
    if (p[0] == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

[[noreturn]] void fail(int status, std::string_view what, std::optional<std::string_view> value,
                       std::string_view stream, std::optional<uint64_t> line) {
  char buf[2048];
  size_t len = 0;
  char digits[24];
  append(buf, sizeof buf, len, "ancestry: fatal failure ");
  append(buf, sizeof buf, len, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, status).ptr));
  append(buf, sizeof buf, len, ": ");
  append(buf, sizeof buf, len, what);
  if (value) {
    append(buf, sizeof buf, len, ": '");
    append(buf, sizeof buf, len, printable(*value, kShownValue));
    append(buf, sizeof buf, len, "'");
  }
  append(buf, sizeof buf, len, ", on ");
  append(buf, sizeof buf, len, printable(stream));
  if (line) {
    append(buf, sizeof buf, len, " line ");
    append(buf, sizeof buf, len, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, *line).ptr));
  }
  append(buf, sizeof buf, len, "\n  in ");
  int top = trace_depth < kTraceDepth ? trace_depth : kTraceDepth;
  for (int i = top - 1; i >= 0; --i) {
    append(buf, sizeof buf, len, trace_names[i]);
    if (i > 0) append(buf, sizeof buf, len, " <- ");
  }
  if (top == 0) append(buf, sizeof buf, len, "(no operation)");
  if (len == sizeof buf) --len;
  buf[len++] = '\n';
  put_error_line(buf, len);
  throw RunEnd{status};
}

}  // namespace

std::string printable(std::string_view bytes, size_t max_chars) {
  static const char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < n; ++chars) {
    if (chars == max_chars) {
      out += "...";
      break;
    }
    size_t len = p[i] >= 32 && p[i] < 127 ? 1 : p[i] > 127 ? utf8_length(p + i, n - i) : 0;
    if (len == 0) {
      out += "\\x";
      out += kHex[p[i] >> 4];
      out += kHex[p[i] & 15];
      ++i;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

Trace::Trace(const char* name) {
  if (trace_depth < kTraceDepth) trace_names[trace_depth] = name;
  ++trace_depth;
}

Trace::~Trace() { --trace_depth; }

void fatal(int status, std::string_view what, std::string_view stream) {
  fail(status, what, std::nullopt, stream, std::nullopt);
}

void fatal_at(int status, std::string_view what, std::string_view stream, uint64_t line,
              std::optional<std::string_view> value) {
  fail(status, what, value, stream, line);
}

void end_run(int code) {
  if (code != 0) {
    char line[16];
    char* end = std::to_chars(line, line + sizeof line - 1, code).ptr;
    *end++ = '\n';
    put_error_line(line, static_cast<size_t>(end - line));
  }
  throw RunEnd{code};
}
