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
struct Held {
  int dir;                  // the folder, held open by the result set
  char base[NAME_MAX + 1];  // the name in it
  char shown[PATH_MAX];     // the path as a message shows it, made printable beforehand
};
Held held[kHeldFiles];
volatile sig_atomic_t held_count = 0;

// What a failure or a signal says of the results once their set has begun; empty before.
char note[4096];
volatile sig_atomic_t note_len = 0;

// Blocks nest: the mask the run had before the outermost one comes back after it, so that a
// signal that was blocked when the run started stays blocked.
int blocked = 0;
sigset_t mask_before;

constexpr char kKeptNote[] = "  no result file was changed: earlier ones are kept as they were\n";
constexpr char kInPlaceNote[] = "  the new result files are in place\n";

void append(char* buf, size_t cap, size_t& len, std::string_view s) {
  size_t n = s.size() < cap - len ? s.size() : cap - len;
  std::memcpy(buf + len, s.data(), n);
  len += n;
}

// Removes the held files; safe in a signal handler. Each one that stays gets a line in buf,
// with the system's reason when `reasons` (a handler cannot look it up).
void remove_held(char* buf, size_t cap, size_t& len, bool reasons) {
  for (int i = 0; i < held_count; ++i) {
    if (::unlinkat(held[i].dir, held[i].base, 0) == 0 || errno == ENOENT) continue;
    const int err = errno;
    append(buf, cap, len, "  a temporary file that could not be removed: ");
    append(buf, cap, len, held[i].shown);
    if (reasons) {
      append(buf, cap, len, " (");
      append(buf, cap, len, std::strerror(err));
      append(buf, cap, len, ")");
    }
    append(buf, cap, len, "\n");
  }
  held_count = 0;
}


// Removes the held files with the signals blocked, each that stays told in buf. The caller
// writes buf, then lets the signals through again (let_signals_through).
void give_up_results(char* buf, size_t cap, size_t& len) {
  block_signals(true);
  remove_held(buf, cap, len, true);
}

void let_signals_through() {
  blocked = 1;  // whatever was blocked when the failure came, this is the outermost block
  block_signals(false);
}

void on_signal(int sig) {
  const int saved = errno;
  static char buf[kHeldFiles * (PATH_MAX + 64) + sizeof note + 64];
  size_t len = 0;
  append(buf, sizeof buf, len, "ancestry: ended by signal ");
  if (sig >= 10) buf[len++] = static_cast<char>('0' + sig / 10 % 10);
  buf[len++] = static_cast<char>('0' + sig % 10);
  buf[len++] = '\n';
  const size_t header = len;
  remove_held(buf, sizeof buf, len, false);
  append(buf, sizeof buf, len, std::string_view(note, static_cast<size_t>(note_len)));
  note_len = 0;
  if (len > header) put_error_line(buf, len);
  errno = saved;
  // The handler was reset: the signal ends the process once this returns (a fault strikes
  // again, with the system's own action).
  ::raise(sig);
}

// Every signal whose default action ends the process and that can be caught: an interrupt,
// a kill, a hang-up, a quit, the faults, the time limits of batch systems, the user, alarm,
// I/O, power and real-time signals. SIGPIPE and SIGXFSZ are ignored instead, so that their
// causes are write failures with a message.
const sigset_t& caught_signals() {
  static sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                    SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS})
      sigaddset(&s, sig);
#ifdef SIGSTKFLT
    sigaddset(&s, SIGSTKFLT);
#endif
#ifdef SIGPWR
    sigaddset(&s, SIGPWR);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&s, sig);
    return s;
  }();
  return set;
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
  const std::string_view said(note, static_cast<size_t>(note_len));
  char tail[sizeof note + kHeldFiles * (PATH_MAX + 64)];
  size_t tail_len = 0;
  give_up_results(tail, sizeof tail, tail_len);
  append(tail, sizeof tail, tail_len, said);
  note_len = 0;  // said once
  put_error_line(buf, len);
  put_error_line(tail, tail_len);
  let_signals_through();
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

void set_result_note(std::string_view lines) {
  block_signals(true);
  size_t n = 0;
  append(note, sizeof note, n, lines);
  note_len = static_cast<sig_atomic_t>(n);
  block_signals(false);
}

void begin_result_set() { set_result_note(kKeptNote); }

void hold_temporary(int dir, const char* base, const std::string& path) {
  const std::string shown = printable(path);
  if (held_count == kHeldFiles || std::strlen(base) > NAME_MAX || shown.size() >= PATH_MAX)
    fatal(FAIL_CANNOT_OPEN, "a temporary file that cannot be held", path);
  Held& h = held[held_count];
  h.dir = dir;
  std::memcpy(h.base, base, std::strlen(base) + 1);
  std::memcpy(h.shown, shown.c_str(), shown.size() + 1);
  held_count = held_count + 1;
}

void release_temporary(int dir, const char* base) {
  for (int i = 0; i < held_count; ++i) {
    if (held[i].dir != dir || std::strcmp(held[i].base, base) != 0) continue;
    held[i] = held[held_count - 1];
    held_count = held_count - 1;
    return;
  }
}

void result_set_in_place() {
  block_signals(true);
  held_count = 0;
  set_result_note(kInPlaceNote);
  block_signals(false);
}

void end_result_set() {
  block_signals(true);
  held_count = 0;
  note_len = 0;
  block_signals(false);
}

void block_signals(bool block) {
  if (block) {
    if (blocked++ > 0) return;
    sigprocmask(SIG_BLOCK, &caught_signals(), &mask_before);
  } else if (blocked > 0 && --blocked == 0) {
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);  // what the run was started with
  }
}

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESETHAND;
  sa.sa_mask = caught_signals();  // one handler at a time
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&caught_signals(), sig) != 1) continue;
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
  // A run that ends before its result files are in place leaves the earlier ones. What a
  // signal would say of them stays true until the process is gone.
  char buf[kHeldFiles * (PATH_MAX + 64) + 16];
  size_t len = 0;
  give_up_results(buf, sizeof buf, len);
  if (code != 0) {
    char* end = std::to_chars(buf + len, buf + sizeof buf - 1, code).ptr;
    *end++ = '\n';
    len = static_cast<size_t>(end - buf);
  }
  put_error_line(buf, len);
  let_signals_through();
  throw RunEnd{code};
}
