#include "stop.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// The temporary result files to remove on a failure or a signal; a signal handler reads them.
char held[kHeldFiles][PATH_MAX];
volatile sig_atomic_t held_count = 0;
volatile sig_atomic_t result_set = 0;

// Blocks nest: the mask the run had before the outermost one comes back after it, so that a
// signal that was blocked when the run started stays blocked.
int blocked = 0;
sigset_t mask_before;

constexpr char kKeptNote[] = "  no result file was changed: earlier ones are kept as they were\n";

// Removes the held files; safe in a signal handler.
void remove_held() {
  for (int i = 0; i < held_count; ++i) ::unlink(held[i]);
  held_count = 0;
}

// Removes the held files and gives up the set, after a failure or a stop.
void let_go_of_results() {
  block_signals(true);
  remove_held();
  result_set = 0;
  blocked = 1;  // whatever was blocked when the failure came, this is the outermost block
  block_signals(false);
}

void on_signal(int sig) {
  const int saved = errno;
  remove_held();
  if (result_set) {
    char line[96] = "ancestry: ended by signal ";
    size_t n = std::strlen(line);
    if (sig >= 10) line[n++] = static_cast<char>('0' + sig / 10 % 10);
    line[n++] = static_cast<char>('0' + sig % 10);
    line[n++] = '\n';
    put_error_line(line, n);
    put_error_line(kKeptNote, sizeof kKeptNote - 1);
    result_set = 0;
  }
  errno = saved;
  ::raise(sig);  // the handler was reset: the signal ends the process once this returns
}

// Every signal that ends a process by default and can be caught: an interrupt, a kill, a
// hang-up, a quit, the time limits of batch systems, the user signals and the alarms.
constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

void append(char* buf, size_t cap, size_t& len, std::string_view s) {
  size_t n = s.size() < cap - len ? s.size() : cap - len;
  std::memcpy(buf + len, s.data(), n);
  len += n;
}

// Whether a valid UTF-8 sequence stands for a character that a terminal shows as itself.
// Not so: the C1 controls (one of them opens terminal commands); the zero-width and invisible
// characters, the soft hyphen, the byte-order mark and the tags, which hide; and the
// bidirectional marks, overrides and isolates and the line and paragraph separators, which
// rearrange or break what follows.
bool shows_itself(const unsigned char* p, size_t len) {
  uint32_t c = p[0] & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
  return !((c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x61C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F));
}

// The length of the valid UTF-8 sequence that a byte above 127 begins, when it shows as
// itself, or 0: overlong forms, surrogates and code points above U+10FFFF are no valid
// sequence.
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
  return shows_itself(p, len) ? len : 0;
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
    // Mostly a file saved by an editor that marks its text so: the mark itself is unseen.
    if (value->starts_with("\xEF\xBB\xBF")) append(buf, sizeof buf, len, " (it begins with a byte-order mark)");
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
  if (result_set) append(buf, sizeof buf, len, kKeptNote);
  let_go_of_results();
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

void begin_result_set() { result_set = 1; }

void hold_temporary(const char* path) {
  size_t n = std::strlen(path);
  if (held_count == kHeldFiles || n >= PATH_MAX) fatal(FAIL_CANNOT_OPEN, "a temporary file that cannot be held", path);
  std::memcpy(held[held_count], path, n + 1);
  held_count = held_count + 1;
}

void release_temporary(const char* path) {
  for (int i = 0; i < held_count; ++i) {
    if (std::strcmp(held[i], path) != 0) continue;
    std::memcpy(held[i], held[held_count - 1], PATH_MAX);
    held_count = held_count - 1;
    return;
  }
}

void end_result_set() {
  held_count = 0;
  result_set = 0;
}

void block_signals(bool block) {
  if (block) {
    if (blocked++ > 0) return;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCaught) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &mask_before);
  } else if (blocked > 0 && --blocked == 0) {
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);  // what the run was started with
  }
}

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kCaught) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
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
  // A run that ends before its result files are in place leaves the earlier ones.
  let_go_of_results();
  if (code != 0) {
    char line[16];
    char* end = std::to_chars(line, line + sizeof line - 1, code).ptr;
    *end++ = '\n';
    put_error_line(line, static_cast<size_t>(end - line));
  }
  throw RunEnd{code};
}
