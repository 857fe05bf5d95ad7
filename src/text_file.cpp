#include "text_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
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

// The regular files behind the standard streams: none may be replaced by a result file,
// and none that the run writes may be read as an input.
struct StreamFile {
  const char* what;
  const char* written;  // what goes into it while the run lasts, or null for the dialogue
};
constexpr StreamFile kDialogue{"the file of the dialogue (standard input)", nullptr};
constexpr StreamFile kReport{"the file of the report (standard output)", "the report is being written into it"};
constexpr StreamFile kMessages{"the file of the messages (standard error)", "the messages are being written into it"};

const StreamFile* stream_file(const Records& io, const struct stat& st) {
  const std::pair<int, const StreamFile*> streams[] = {{io.in.fd, &kDialogue}, {io.out.fd, &kReport}, {2, &kMessages}};
  for (const auto& [fd, stream] : streams) {
    struct stat s;
    if (fd >= 0 && ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && same_file(st, s.st_dev, s.st_ino)) return stream;
  }
  return nullptr;
}

// Where a result file goes.
struct Target {
  std::string path;  // after its links
  bool exists = false;
  struct stat st {};
  Fd dir;                 // the folder where the file is or will be, held open
  struct stat folder {};
  bool in_place() const { return exists && !S_ISREG(st.st_mode); }  // a device, a pipe
};

[[noreturn]] void cannot_be_written(const std::string& name) {
  fatal(FAIL_READ_ONLY, system_error("a result file that cannot be written"), name);
}

[[noreturn]] void cannot_be_created(const std::string& name) {
  fatal(FAIL_CANNOT_OPEN, system_error("a result file that cannot be created"), name);
}

// The folder of the system's devices: a name there that is no device (/dev/null_nodes)
// would make a regular file among them.
bool is_device_folder(const struct stat& folder) {
  struct stat dev;
  return ::stat("/dev", &dev) == 0 && same_file(folder, dev.st_dev, dev.st_ino);
}

// Whether the file system's own marks (chattr +a, +i) forbid renaming over a file or
// removing what a folder holds, where the system tells.
bool marked_unchangeable(int dir, const char* name) {
  Fd fd(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  int flags = 0;
  return fd.fd >= 0 && ::ioctl(fd.fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// A result file's target, refused as its opening would be, before anything is made: a
// folder or a file that cannot be written (47); a missing folder (44); a file that the run
// reads, or that a standard stream is (47): replacing it would lose it; a file in the
// device folder, or one that a shared folder lets only its owner replace (47).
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
    if (const StreamFile* stream = stream_file(io, t.st))
      fatal(FAIL_READ_ONLY, std::string("a result file that is ") + stream->what, name);
  } else if (errno != ENOENT) {
    cannot_be_created(name);
  }
  // The temporary file is made in the target's folder, so that a rename puts it in place.
  t.dir = Fd(::open(folder_of(t.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (t.dir.fd < 0 || ::fstat(t.dir.fd, &t.folder) != 0) cannot_be_created(name);
  if (is_device_folder(t.folder))
    fatal(FAIL_READ_ONLY, "a result file in the folder of the system's devices, where no file is made", name);
  if (::faccessat(t.dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    if (t.exists) fatal(FAIL_READ_ONLY, system_error("a result file in a folder that cannot be written"), name);
    cannot_be_created(name);
  }
  // In a shared folder (the sticky bit, /tmp) only a file's owner, or the folder's, may
  // rename over it; the system's administrator is not bound.
  const uid_t me = ::geteuid();
  if (t.exists && (t.folder.st_mode & S_ISVTX) != 0 && me != 0 && t.st.st_uid != me && t.folder.st_uid != me)
    fatal(FAIL_READ_ONLY, "a result file of another user in a shared folder, where only its owner may replace it", name);
  if (t.exists && marked_unchangeable(t.dir.fd, base_name(t.path).c_str()))
    fatal(FAIL_READ_ONLY, "a result file that the system marks append-only or immutable: it cannot be replaced", name);
  if (marked_unchangeable(t.dir.fd, "."))
    fatal(FAIL_READ_ONLY, "a result file in a folder that the system marks append-only or immutable", name);
  return t;
}

// The targets of the named result files, each checked, no two of them one file.
std::vector<Target> result_targets(const Records& io, const std::vector<std::string>& names) {
  std::vector<Target> set;
  for (size_t i = 0; i < names.size(); ++i) {
    Target t = result_target(io, names[i]);
    for (size_t j = 0; j < i; ++j) {
      const Target& other = set[j];
      // Two names of one file, or of one file still to be made (through a link).
      bool same = t.exists ? other.exists && !t.in_place() && same_file(t.st, other.st.st_dev, other.st.st_ino)
                           : !other.exists && same_file(t.folder, other.folder.st_dev, other.folder.st_ino) &&
                                 base_name(t.path) == base_name(other.path);
      if (same) fatal(FAIL_READ_ONLY, "a result file that is the result file " + printable(names[j]), names[i]);
    }
    set.push_back(std::move(t));
  }
  return set;
}

ResultFile planned(Target&& t, const std::string& name) {
  ResultFile f;
  f.name = name;
  f.path = t.path;
  f.base = base_name(t.path);
  f.dir = std::move(t.dir);
  f.dir_dev = static_cast<uint64_t>(t.folder.st_dev);
  f.dir_ino = static_cast<uint64_t>(t.folder.st_ino);
  f.exists = t.exists;
  f.dev = static_cast<uint64_t>(t.st.st_dev);
  f.ino = static_cast<uint64_t>(t.st.st_ino);
  f.mode = t.st.st_mode;
  f.uid = t.st.st_uid;
  f.gid = t.st.st_gid;
  f.in_place = t.in_place();
  return f;
}

// Just before the renames: each target is still the file the check found (or still absent)
// in the same folder, and the set still passes the check; a target turned into a link to
// another, or a folder moved, would otherwise lose a result or misplace one.
void recheck_result_files(Records& io) {
  std::vector<std::string> names;
  for (const ResultFile& f : io.results) names.push_back(f.name);
  std::vector<Target> now = result_targets(io, names);
  for (size_t i = 0; i < now.size(); ++i) {
    const ResultFile& f = io.results[i];
    const Target& t = now[i];
    bool same = t.in_place() == f.in_place && t.exists == f.exists && (!t.exists || same_file(t.st, f.dev, f.ino)) &&
                (f.in_place || (same_file(t.folder, f.dir_dev, f.dir_ino) && base_name(t.path) == f.base));
    if (!same) fatal(FAIL_READ_ONLY, "a result file that changed during the run: it is not the file that was checked", f.name);
  }
}

// A name beside the target that no file has yet, from a stem ending in ".ancestry-".
std::string temporary_name(const std::string& stem) {
  static uint64_t made = 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32)) + ++made * 0x9E3779B97F4A7C15ull;
  std::string name = stem;
  for (int i = 0; i < 6; ++i, x /= 36) name += "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
  return name;
}

// The start of a temporary file's name: the target's, cut so that the whole fits in 255 bytes.
std::string temporary_stem(const ResultFile& f) { return f.base.substr(0, 200) + ".ancestry-"; }

// A name in the target's folder as a message shows it: the target's folder as written.
std::string shown_beside(const ResultFile& f, const std::string& base) {
  return f.path.substr(0, f.path.size() - f.base.size()) + base;
}

// A new temporary file beside the target, held for removal on a failure or a signal; a
// replaced file's permission bits (and owner, where allowed) carry over, a new file has the
// usual ones.
int make_temporary(ResultFile& f) {
  const int dir = f.dir.fd;
  if (!f.temp.empty()) {  // a result file written again in the same set: the later one counts
    block_signals(true);
    release_temporary(dir, f.temp.c_str());
    ::unlinkat(dir, f.temp.c_str(), 0);
    block_signals(false);
    f.temp.clear();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(temporary_stem(f));
    block_signals(true);  // made and held at once: a signal in between would leave it behind
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    int err = errno;
    if (fd >= 0) hold_temporary(dir, temp.c_str(), shown_beside(f, temp));
    block_signals(false);
    if (fd >= 0) {
      if (f.exists) {
        if (f.uid != geteuid() || f.gid != getegid()) (void)!::fchown(fd, f.uid, f.gid);
        (void)!::fchmod(fd, f.mode & 07777);
      }
      f.temp = std::move(temp);
      return fd;
    }
    if (err != EEXIST) {
      errno = err;
      cannot_be_created(f.name);
    }
  }
  errno = EEXIST;
  cannot_be_created(f.name);
}

bool exchange_tried = true;

// A rename that this file system does not offer.
bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// How far the renames took one result file.
enum class Swap : uint8_t {
  None,
  Exchanged,  // the new file under the target's name, the earlier one under the temporary's
  Created,    // the new file under the target's name, where there was none
  Aside,      // the earlier file renamed aside, the new one still under its temporary name
  MovedAside, // the earlier file renamed aside, the new one under the target's name
};

// Takes back what the renames did to one result file. On failure the line that tells where
// its files now are; the earlier file, wherever it is, is no longer held for removal.
std::string undo_swap(ResultFile& f, Swap done, const std::string& aside) {
  const int d = f.dir.fd;
  const char* temp = f.temp.c_str();
  const char* base = f.base.c_str();
  auto failed = [&](const char* what, const std::string& earlier) {
    std::string line = "  " + printable(f.name) + " " + what + " (" + std::strerror(errno) + ")";
    if (!earlier.empty()) line += "; the earlier one is " + printable(shown_beside(f, earlier));
    return line + "\n";
  };
  switch (done) {
    case Swap::None:
      return "";
    case Swap::Exchanged:
      if (::renameat2(d, temp, d, base, RENAME_EXCHANGE) == 0) return "";
      release_temporary(d, temp);
      return failed("holds the new result: the earlier one could not be put back", f.temp);
    case Swap::Created:
      if (::renameat(d, base, d, temp) == 0) return "";
      return failed("holds the new result, where there was none: it could not be taken back", "");
    case Swap::MovedAside:
      if (::renameat(d, base, d, temp) != 0)
        return failed("holds the new result: the earlier one could not be put back", aside);
      [[fallthrough]];
    case Swap::Aside:
      if (::renameat(d, aside.c_str(), d, base) == 0) return "";
      return failed("is missing: the earlier one could not be put back", aside);
  }
  return "";
}

// Gives up the set after the rename of result file i failed with err: every rename before
// it is taken back, and the failure message says what is where.
[[noreturn]] void renames_failed(Records& io, size_t i, int err, std::vector<Swap>& done,
                                 const std::vector<std::string>& aside) {
  std::string lines;
  for (size_t j = i + 1; j-- > 0;) lines += undo_swap(io.results[j], done[j], aside[j]);
  // All taken back: the note of the set's check, that no result file was changed, holds.
  if (!lines.empty()) set_result_note(lines + "  the other result files are kept as they were\n");
  errno = err;
  fatal(FAIL_WRITE, system_error("a result file that cannot be put in place"), io.results[i].name);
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

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

void use_exchange(bool on) { exchange_tried = on; }

bool is_no(const TextBuffer& t) {
  if (t[0] != 'n' || t[1] != 'o') return false;
  for (int i = 2; i < kTextLen; ++i)
    if (t[i] != ' ') return false;
  return true;
}

void init_records(Records& io) {
  end_result_set();  // a new run has no result set yet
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
    ResultFile* planned_file = nullptr;
    for (ResultFile& r : io.results)
      if (r.name == name) planned_file = &r;
    if (planned_file == nullptr) {  // a file outside a checked set is checked alone
      io.results.push_back(planned(result_target(io, name), name));
      planned_file = &io.results.back();
    }
    ResultFile& target = *planned_file;
    int fd;
    if (target.in_place) {
      fd = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) cannot_be_written(name);
    } else {
      fd = make_temporary(target);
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
    // The report or the messages appended to an input would be read back as its records.
    if (const StreamFile* stream = S_ISREG(st.st_mode) ? stream_file(io, st) : nullptr; stream && stream->written) {
      ::close(fd);
      fatal(FAIL_READ_ONLY, std::string("an input file that is ") + stream->what + ": " + stream->written, name);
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
  std::vector<std::string> checked;
  for (const char* text : names) checked.push_back(checked_name(text));
  std::vector<Target> set = result_targets(io, checked);
  io.results.clear();
  for (size_t i = 0; i < set.size(); ++i) io.results.push_back(planned(std::move(set[i]), checked[i]));
  begin_result_set();
}

void replace_result_files(Records& io) {
  Trace t("replace_result_files");
  block_signals(true);
  recheck_result_files(io);
  swap_result_files(io);
  block_signals(false);
}

void swap_result_files(Records& io) {
  block_signals(true);
  const size_t n = io.results.size();
  std::vector<Swap> done(n, Swap::None);
  std::vector<std::string> aside(n);
  for (size_t i = 0; i < n; ++i) {
    ResultFile& f = io.results[i];
    if (f.in_place || f.temp.empty()) continue;
    const int d = f.dir.fd;
    const char* temp = f.temp.c_str();
    const char* base = f.base.c_str();
    if (f.exists) {
      // Swapped in one step, so that taking it back is one step too.
      if (exchange_tried && ::renameat2(d, temp, d, base, RENAME_EXCHANGE) == 0) {
        done[i] = Swap::Exchanged;
        continue;
      }
      if (exchange_tried && !unsupported(errno)) renames_failed(io, i, errno, done, aside);
      // No exchange on this file system: the earlier file goes aside first.
      aside[i] = temporary_name(temporary_stem(f));
      if (::renameat(d, base, d, aside[i].c_str()) != 0) renames_failed(io, i, errno, done, aside);
      done[i] = Swap::Aside;
      if (::renameat(d, temp, d, base) != 0) renames_failed(io, i, errno, done, aside);
      done[i] = Swap::MovedAside;
    } else {
      if (::renameat2(d, temp, d, base, RENAME_NOREPLACE) == 0 ||
          (unsupported(errno) && ::renameat(d, temp, d, base) == 0)) {
        done[i] = Swap::Created;
        continue;
      }
      renames_failed(io, i, errno, done, aside);
    }
  }
  // The whole new set is in place; the earlier files, under the temporary names, go.
  result_set_in_place();
  std::string left;
  int left_err = 0;
  for (size_t i = 0; i < n; ++i) {
    const ResultFile& f = io.results[i];
    const std::string& earlier = done[i] == Swap::Exchanged ? f.temp : aside[i];
    if ((done[i] == Swap::Exchanged || done[i] == Swap::MovedAside) && ::unlinkat(f.dir.fd, earlier.c_str(), 0) != 0 &&
        left.empty()) {
      left_err = errno;
      left = shown_beside(f, earlier);
    }
  }
  io.results.clear();
  if (!left.empty()) {
    errno = left_err;
    fatal(FAIL_WRITE, system_error("an earlier result file that cannot be removed"), left);
  }
  block_signals(false);
}

void stop_run(Records& io, int code) {
  close_text(io);
  sink_flush(io.out);
  end_run(code);
}
