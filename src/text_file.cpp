#include "text_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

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

// A line end at the byte c, which the byte d follows: a line feed, or a carriage return
// before anything but a line feed (CR LF is one line end, counted at its line feed).
unsigned char ends_line(char c, char d) { return (c == '\n') | ((c == '\r') & (d != '\n')); }

// Line ends in [p, e). `after` is the byte after e, -1 at the end of input; '\n' leaves a
// carriage return in e's last byte to be counted by whoever learns the next byte. Counted in
// 32 byte-wide counters that the compiler turns into vector compares: some 25 GB/s, where a
// plain count runs at 3.
uint64_t count_line_ends(const char* p, const char* e, int after) {
  if (p == e) return 0;
  const char* last = e - 1;  // the one byte whose successor lies outside
  constexpr size_t kLanes = 32, kBlock = 255 * kLanes;  // a lane counts to 255 at most
  uint64_t n = 0;
  while (p < last) {
    size_t m = static_cast<size_t>(last - p) < kBlock ? static_cast<size_t>(last - p) : kBlock;
    unsigned char lane[kLanes] = {};
    size_t i = 0;
    for (; i + kLanes <= m; i += kLanes)
      for (size_t j = 0; j < kLanes; ++j)
        lane[j] = static_cast<unsigned char>(lane[j] + ends_line(p[i + j], p[i + j + 1]));
    for (unsigned char c : lane) n += c;
    for (; i < m; ++i) n += ends_line(p[i], p[i + 1]);
    p += m;
  }
  return n + (*last == '\n' || (*last == '\r' && after != '\n'));
}

// The byte at buffer position p, -1 at the end of input (and where nothing is read yet).
int byte_at(const Source& s, size_t p) { return p < s.end ? static_cast<unsigned char>(s.buf[p]) : -1; }

// The carriage return that was the last byte moved out of the buffer, once the byte after it
// (the buffer's first) tells whether it was a line end.
uint64_t dropped_line_end(const Source& s) { return s.last_dropped == '\r' && byte_at(s, 0) != '\n'; }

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

// The name of a file to open, refused when it can name no file.
std::string checked_name(const char* text) {
  std::string name = file_name(text);
  if (name.empty()) fatal(FAIL_EMPTY_NAME, "a file name that is empty", "(no name)");
  if (name.find('\0') != std::string::npos) fatal(FAIL_CANNOT_OPEN, "a file name that holds a zero byte", name);
  return name;
}

bool same_file(const struct stat& st, uint64_t dev, uint64_t ino) {
  return static_cast<uint64_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino;
}

// An input file, kept so that no result file replaces it; the pedigree is read twice.
void note_input(Records& io, int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  for (const FileId& f : io.inputs)
    if (same_file(st, f.dev, f.ino)) return;
  io.inputs.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), name});
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a name leads to through the symbolic links it ends in: a link keeps
// pointing where it did, and what it leads to is the file replaced.
std::string link_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char to[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<size_t>(n) == sizeof to) return path;
    path = to[0] == '/' ? std::string(to, static_cast<size_t>(n)) : folder_of(path) + "/" + std::string(to, static_cast<size_t>(n));
  }
  return path;
}

// Where a result file goes.
struct Target {
  std::string path;  // after its links
  bool exists = false;
  struct stat st {};
  struct stat folder {};  // where a file not yet there will be
  bool in_place() const { return exists && !S_ISREG(st.st_mode); }  // a device, a pipe
};

[[noreturn]] void cannot_be_written(const std::string& name) {
  fatal(FAIL_READ_ONLY, system_error("a result file that cannot be written"), name);
}

[[noreturn]] void cannot_be_created(const std::string& name) {
  fatal(FAIL_CANNOT_OPEN, system_error("a result file that cannot be created"), name);
}

// A result file's target, refused as its opening would be, before anything is made: a
// folder or a file that cannot be written (47); a missing folder (44); a file that the run
// reads, or writes its report to (47): replacing it would lose it.
Target result_target(const Records& io, const std::string& name) {
  Target t;
  // A device or a pipe is opened by its name: the system's own links (/dev/stdout) lead
  // to no path that a rename could reach.
  if (::stat(name.c_str(), &t.st) == 0 && !S_ISREG(t.st.st_mode) && !S_ISDIR(t.st.st_mode)) {
    t.path = name;
    t.exists = true;
    if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) cannot_be_written(name);
    return t;
  }
  t.path = link_target(name);
  if (::stat(t.path.c_str(), &t.st) == 0) {
    t.exists = true;
    if (S_ISDIR(t.st.st_mode)) {
      errno = EISDIR;
      cannot_be_written(name);
    }
    if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) cannot_be_written(name);
    if (t.in_place()) return t;  // a device that the name reached only now: never renamed over
    for (const FileId& in : io.inputs)
      if (same_file(t.st, in.dev, in.ino))
        fatal(FAIL_READ_ONLY, "a result file that is the input file " + printable(in.name), name);
    struct stat out;
    if (::fstat(io.out.fd, &out) == 0 && S_ISREG(out.st_mode) && same_file(t.st, out.st_dev, out.st_ino))
      fatal(FAIL_READ_ONLY, "a result file that is the file of the report (standard output)", name);
  } else if (errno != ENOENT) {
    cannot_be_created(name);
  }
  // The temporary file is made in the target's folder, so that a rename puts it in place.
  std::string dir = folder_of(t.path);
  struct stat& ds = t.folder;
  if (::stat(dir.c_str(), &ds) != 0) cannot_be_created(name);
  if (!S_ISDIR(ds.st_mode)) {
    errno = ENOTDIR;
    cannot_be_created(name);
  }
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (t.exists) fatal(FAIL_READ_ONLY, system_error("a result file in a folder that cannot be written"), name);
    cannot_be_created(name);
  }
  return t;
}

// A new temporary file beside the target, held for removal on a failure or a signal; a
// replaced file's permission bits (and owner, where allowed) carry over, a new file has the
// usual ones.
int make_temporary(Records& io, const Target& t, const std::string& name) {
  static uint64_t made = 0;
  const std::string base = base_name(t.path);
  // The target's folder as written, and its name cut so that the temporary's fits in 255 bytes.
  std::string stem = t.path.substr(0, t.path.size() - base.size()) + base.substr(0, 200) + ".ancestry-";
  // A result file written again in the same set: the later one is what counts.
  for (auto it = io.results.begin(); it != io.results.end(); ++it) {
    if (it->target != t.path) continue;
    block_signals(true);
    release_temporary(it->temp.c_str());
    ::unlink(it->temp.c_str());
    block_signals(false);
    io.results.erase(it);
    break;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32)) + ++made * 0x9E3779B97F4A7C15ull;
    std::string temp = stem;
    for (int i = 0; i < 6; ++i, x /= 36) temp += "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
    block_signals(true);  // made and held at once: a signal in between would leave it behind
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    int err = errno;
    if (fd >= 0) hold_temporary(temp.c_str());
    block_signals(false);
    if (fd >= 0) {
      if (t.exists) {
        if (t.st.st_uid != geteuid() || t.st.st_gid != getegid()) (void)!::fchown(fd, t.st.st_uid, t.st.st_gid);
        (void)!::fchmod(fd, t.st.st_mode & 07777);
      }
      io.results.push_back({t.path, temp, name});
      return fd;
    }
    if (err != EEXIST) {
      errno = err;
      cannot_be_created(name);
    }
  }
  errno = EEXIST;
  cannot_be_created(name);
}

// Descriptors 0 to 2 closed at the start: a stand-in that fails each use as a closed one
// would (a write on a descriptor open for reading, a read on one open for writing).
void stand_in_for_closed_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd) ::close(got);  // not the lowest free one: leave it
  }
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
  stand_in_for_closed_streams();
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
      // The one pass over every byte that line counting costs, made where the bytes leave; a
      // carriage return that leaves last waits for the byte after it.
      s.lines_before += dropped_line_end(s) + count_line_ends(s.buf.get(), s.buf.get() + s.pos, '\n');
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
  return s.lines_before + dropped_line_end(s) + count_line_ends(s.buf.get(), s.buf.get() + p, byte_at(s, p)) + 1;
}

uint64_t source_last_line(const Source& s) {
  uint64_t line = source_line(s, s.end);
  int last = s.end > 0 ? static_cast<unsigned char>(s.buf[s.end - 1]) : s.last_dropped;
  return last == '\n' || last == '\r' ? line - 1 : line;  // a last line end ends the last line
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
  std::string name = checked_name(name_text);
  if (for_writing) {
    Target target = result_target(io, name);
    int fd;
    if (target.in_place()) {
      fd = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) cannot_be_written(name);
    } else {
      fd = make_temporary(io, target, name);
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
    note_input(io, fd, name);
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

void check_result_files(Records& io, std::initializer_list<const char*> names) {
  Trace t("check_result_files");
  std::vector<std::pair<Target, std::string>> seen;
  for (const char* text : names) {
    std::string name = checked_name(text);
    Target target = result_target(io, name);
    for (const auto& [other, other_name] : seen) {
      // Two names of one file, or of one file still to be made (through a link).
      bool same = target.exists ? other.exists && !target.in_place() && same_file(target.st, other.st.st_dev, other.st.st_ino)
                                : !other.exists && same_file(target.folder, other.folder.st_dev, other.folder.st_ino) &&
                                      base_name(target.path) == base_name(other.path);
      if (same) fatal(FAIL_READ_ONLY, "a result file that is the result file " + printable(other_name), name);
    }
    seen.emplace_back(std::move(target), std::move(name));
  }
  begin_result_set();
}

void replace_result_files(Records& io) {
  Trace t("replace_result_files");
  block_signals(true);
  for (size_t i = 0; i < io.results.size(); ++i) {
    const ResultFile& f = io.results[i];
    if (::rename(f.temp.c_str(), f.target.c_str()) == 0) continue;
    std::string what = system_error("a result file that cannot be put in place");
    if (i == 0) {
      block_signals(false);
      fatal(FAIL_WRITE, what, f.name);  // the whole earlier set stays
    }
    // Nothing renames a file back: those in place stay, the rest go.
    for (size_t j = i; j < io.results.size(); ++j) ::unlink(io.results[j].temp.c_str());
    end_result_set();
    block_signals(false);
    fatal(FAIL_WRITE, what + "; the result files before it are replaced", f.name);
  }
  end_result_set();
  io.results.clear();
  block_signals(false);
}

void stop_run(Records& io, int code) {
  close_text(io);
  sink_flush(io.out);
  end_run(code);
}
