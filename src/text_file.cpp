#include "text_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "stop.h"

namespace {

constexpr size_t kInputBuffer = 1 << 20;
constexpr size_t kStdinBuffer = 1 << 16;
constexpr size_t kStdoutBuffer = 1 << 16;
constexpr size_t kFileBuffer = 1 << 20;

std::string system_error(const char* what) {
  std::string s = what;
  s += " (";
  s += std::strerror(errno);
  s += ")";
  return s;
}

// Line feeds in [p, e), in 32 byte-wide counters that the compiler turns into vector
// compares: some 30 GB/s, where a plain count runs at 3.
uint64_t count_line_feeds(const char* p, const char* e) {
  constexpr size_t kLanes = 32, kBlock = 255 * kLanes;  // a lane counts to 255 at most
  uint64_t n = 0;
  while (p < e) {
    size_t m = static_cast<size_t>(e - p) < kBlock ? static_cast<size_t>(e - p) : kBlock;
    unsigned char lane[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= m; i += kLanes)
      for (size_t j = 0; j < kLanes; ++j) lane[j] = static_cast<unsigned char>(lane[j] + (p[i + j] == '\n'));
    for (unsigned char c : lane) n += c;
    for (; i < m; ++i) n += p[i] == '\n';
    p += m;
  }
  return n;
}

// A stream's buffer; memory that cannot be had is the failure 41 as for the arrays.
std::unique_ptr<char[]> stream_buffer(size_t cap, const std::string& stream) {
  std::unique_ptr<char[]> b(new (std::nothrow) char[cap]);
  if (!b) fatal(FAIL_MEMORY, "insufficient memory for the buffer of " + stream, "memory");
  return b;
}

void allocate_source(Source& s, size_t cap) {
  s.buf = stream_buffer(cap, s.name);
  s.cap = cap;
  s.pos = s.end = 0;
  s.eof = false;
  s.mid_record = false;
  s.lines_before = 0;
  s.last_dropped = -1;
}

void allocate_sink(Sink& k, size_t cap) {
  k.buf = stream_buffer(cap, k.name);
  k.cap = cap;
  k.len = 0;
}

// The file name of a text buffer: leading blanks, trailing blanks and trailing zero bytes go.
std::string file_name(const char* text) {
  size_t b = 0, e = kTextLen;
  while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\0')) --e;
  while (b < e && text[b] == ' ') ++b;
  std::string name(text + b, e - b);
  if (name.size() >= 2 && name[0] == '~' && name[1] == '/') {
    const char* home = std::getenv("HOME");
    struct passwd pw;
    char pwbuf[4096];  // holds the home directory found below while it is used
    if (home == nullptr || *home == '\0') {
      // Without HOME, the user database names the home directory.
      struct passwd* found = nullptr;
      if (getpwuid_r(getuid(), &pw, pwbuf, sizeof pwbuf, &found) == 0 && found != nullptr &&
          found->pw_dir != nullptr && *found->pw_dir != '\0')
        home = found->pw_dir;
      else
        home = nullptr;  // no home: the name stands as written
    }
    if (home != nullptr) name = std::string(home) + name.substr(1);
  }
  return name;
}

void write_all(Sink& k, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(k.fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      k.len = 0;  // what is lost is lost; do not try again on the way out
      fatal(FAIL_WRITE, system_error("cannot write"), k.name);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

bool is_no(const TextBuffer& t) {
  if (t[0] != 'n' || t[1] != 'o') return false;
  for (int i = 2; i < kTextLen; ++i)
    if (t[i] != ' ') return false;
  return true;
}

void init_records(Records& io) {
  // A closed pipe on standard output is a write failure with a message, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  io.in.name = "standard input";
  allocate_source(io.in, kStdinBuffer);
  io.in.fd = 0;
  io.out.name = "standard output";
  allocate_sink(io.out, kStdoutBuffer);
  io.out.fd = 1;
  io.out.line_by_line = true;
  io.file.in.name = "the input files";
  allocate_source(io.file.in, kInputBuffer);
  io.file.out.name = "the result files";
  allocate_sink(io.file.out, kFileBuffer);
}

void source_from_text(Source& s, std::string_view text, std::string_view name) {
  s.name = name;
  allocate_source(s, text.size() + 1);
  std::memcpy(s.buf.get(), text.data(), text.size());
  s.end = text.size();
  s.eof = true;
  s.fd = -1;
}

size_t source_fill(Source& s, size_t need) {
  while (s.end - s.pos < need && !s.eof) {
    if (s.pos > 0) {
      // The one pass over every byte that line counting costs, made where the bytes leave.
      s.lines_before += count_line_feeds(s.buf.get(), s.buf.get() + s.pos);
      s.last_dropped = static_cast<unsigned char>(s.buf[s.pos - 1]);
      std::memmove(s.buf.get(), s.buf.get() + s.pos, s.end - s.pos);
      s.end -= s.pos;
      s.pos = 0;
    }
    if (s.fd < 0) {
      s.eof = true;
      break;
    }
    ssize_t n = ::read(s.fd, s.buf.get() + s.end, s.cap - s.end);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(FAIL_CANNOT_OPEN, system_error("cannot read"), s.name);
    }
    if (n == 0)
      s.eof = true;
    else
      s.end += static_cast<size_t>(n);
  }
  return s.end - s.pos;
}

uint64_t source_line(const Source& s, size_t p) {
  return s.lines_before + count_line_feeds(s.buf.get(), s.buf.get() + p) + 1;
}

uint64_t source_last_line(const Source& s) {
  uint64_t line = source_line(s, s.end);
  int last = s.end > 0 ? static_cast<unsigned char>(s.buf[s.end - 1]) : s.last_dropped;
  return last == '\n' ? line - 1 : line;  // a last line feed ends the last line
}

char* sink_reserve(Sink& k, size_t n) {
  if (k.cap - k.len < n) {
    sink_flush(k);
    if (k.cap < n) allocate_sink(k, n);
  }
  return k.buf.get() + k.len;
}

void sink_flush(Sink& k) {
  size_t n = k.len;
  k.len = 0;
  write_all(k, k.buf.get(), n);
}

void open_text(Records& io, const char* name_text, bool for_writing) {
  Trace t("open_text");
  TextFile& f = io.file;
  std::string name = file_name(name_text);
  if (name.empty()) fatal(FAIL_EMPTY_NAME, "a file name that is empty", "(no name)");
  if (name.find('\0') != std::string::npos)
    fatal(FAIL_CANNOT_OPEN, "a file name that holds a zero byte", name);
  if (for_writing) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      struct stat st;
      if (::stat(name.c_str(), &st) == 0)
        fatal(FAIL_READ_ONLY, system_error("a result file that cannot be written"), name);
      fatal(FAIL_CANNOT_OPEN, system_error("a result file that cannot be created"), name);
    }
    f.out.fd = fd;
    f.out.name = std::move(name);
    f.out.len = 0;
  } else {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal(FAIL_CANNOT_OPEN, system_error("an input file that cannot be opened"), name);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fatal(FAIL_CANNOT_OPEN, "an input file that is a directory", name);
    }
    f.in.fd = fd;
    f.in.name = std::move(name);
    f.in.pos = f.in.end = 0;
    f.in.eof = false;
    f.in.mid_record = false;
    f.in.lines_before = 0;
    f.in.last_dropped = -1;
  }
  f.open = true;
  f.writing = for_writing;
}

void close_text(Records& io) {
  TextFile& f = io.file;
  if (!f.open) return;
  Trace t("close_text");
  f.open = false;
  if (f.writing) {
    int fd = f.out.fd;
    sink_flush(f.out);
    f.out.fd = -1;
    if (::close(fd) != 0) fatal(FAIL_WRITE, system_error("cannot close"), f.out.name);
  } else {
    ::close(f.in.fd);
    f.in.fd = -1;
  }
}

void stop_run(Records& io, int code) {
  close_text(io);
  sink_flush(io.out);
  end_run(code);
}
