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

}  // namespace

Trace::Trace(const char* name) {
  if (trace_depth < kTraceDepth) trace_names[trace_depth] = name;
  ++trace_depth;
}

Trace::~Trace() { --trace_depth; }

void fatal(int status, std::string_view what, std::string_view stream) {
  char buf[2048];
  size_t len = 0;
  char digits[16];
  char* digits_end = std::to_chars(digits, digits + sizeof digits, status).ptr;
  append(buf, sizeof buf, len, "ancestry: fatal failure ");
  append(buf, sizeof buf, len, std::string_view(digits, static_cast<size_t>(digits_end - digits)));
  append(buf, sizeof buf, len, ": ");
  append(buf, sizeof buf, len, what);
  append(buf, sizeof buf, len, ", on ");
  append(buf, sizeof buf, len, stream);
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

void end_run(int code) {
  if (code != 0) {
    char line[16];
    char* end = std::to_chars(line, line + sizeof line - 1, code).ptr;
    *end++ = '\n';
    put_error_line(line, static_cast<size_t>(end - line));
  }
  throw RunEnd{code};
}
