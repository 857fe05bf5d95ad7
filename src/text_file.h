// The streams of a run: standard input, standard output and the one open text file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

constexpr int kTextLen = 128;  // a text buffer: file names, the date text
using TextBuffer = char[kTextLen];

// The "no" answer: "no" then blanks only, case kept.
bool is_no(const TextBuffer& t);

constexpr size_t kMaxValue = 2049;  // characters of one free-format value

// A source of records read through one large buffer.
struct Source {
  int fd = -1;                       // -1: the buffer holds the whole input
  std::string name;                  // "standard input" or the file's name, for messages
  std::unique_ptr<char[]> buf;
  size_t cap = 0, pos = 0, end = 0;
  bool eof = false;
  bool mid_record = false;           // the last request used part of the current record
  char value[kMaxValue + 1];         // the value being read
  // Lines are counted only for messages: the line ends of the bytes that a refill moves out
  // of the buffer, and the last of those bytes (-1 before any), which is a line end uncounted
  // so far when it is a carriage return without a line feed after it.
  uint64_t lines_before = 0;
  int last_dropped = -1;
};

// A target of lines written through one buffer; standard output is flushed after every call.
struct Sink {
  int fd = -1;
  std::string name;  // "standard output" or the file's name, for messages
  std::unique_ptr<char[]> buf;
  size_t cap = 0, len = 0;
  bool line_by_line = false;  // standard output: handed to the system after every call
};

struct TextFile {
  bool open = false;
  bool writing = false;
  Source in;
  Sink out;
};

// A file as the system knows it, whatever name leads to it.
struct FileId {
  uint64_t dev = 0, ino = 0;
  std::string name;  // the name it was opened under, for messages
};

// A descriptor that closes itself.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
};

// A result file of the set, as the check found it: a regular file is written as a temporary
// file in the target's folder, which is held open from the check on, and replaces the target
// with the others once all are complete.
struct ResultFile {
  std::string name;           // the name as given, for messages
  std::string path;           // where it goes, after the symbolic links its name ends in
  std::string base;           // its name in its folder
  Fd dir;                     // its folder
  uint64_t dir_dev = 0, dir_ino = 0;
  bool exists = false;        // when checked
  uint64_t dev = 0, ino = 0;  // the file found then
  uint32_t mode = 0, uid = 0, gid = 0;
  bool in_place = false;      // a device or a pipe: written directly, never renamed over
  std::string temp;           // the temporary file's name in the folder, once made
};

struct Records {
  Source in;      // standard input: the dialogue
  Sink out;       // standard output: the report
  TextFile file;  // at most one input or result file at a time
  std::vector<FileId> inputs;        // every input file read: no result may replace one
  std::vector<ResultFile> results;   // the result set, from its check to its renames
};

// Standard input and output on descriptors 0 and 1, with their buffers. A standard stream
// closed at the start gets a stand-in that fails as a closed one does, so that no file the
// run opens takes its descriptor.
void init_records(Records& io);
// For tests and in-memory use: the source reads exactly this text.
void source_from_text(Source& s, std::string_view text, std::string_view name = "standard input");

// Refills the buffer so that at least `need` bytes follow pos, unless the input ends first.
// Returns the number of bytes available.
size_t source_fill(Source& s, size_t need);

inline int source_peek(Source& s) {
  if (s.pos == s.end && source_fill(s, 1) == 0) return -1;
  return static_cast<unsigned char>(s.buf[s.pos]);
}

// The line (from 1) of the byte at buffer position p, which has been read (or lies at the
// end of input). A line ends at a line feed, at a carriage return and line feed together, and
// at a carriage return without a line feed after it.
uint64_t source_line(const Source& s, size_t p);
// The line on which the source ended: its last line, 1 when it is empty.
uint64_t source_last_line(const Source& s);

// Room for n bytes at the end of the sink's buffer; sink_commit(n) then keeps them.
char* sink_reserve(Sink& k, size_t n);
inline void sink_commit(Sink& k, size_t n) { k.len += n; }
void sink_flush(Sink& k);

// Opens the named file as the open text file: for reading (it must exist and be readable)
// or for writing. The name is the buffer's text without leading and trailing blanks; "~/"
// stands for the home directory. A result file that is or will be a regular file is written
// to a new temporary file beside it, which replace_result_files puts in its place; any other
// (a device, a named pipe) is written directly.
void open_text(Records& io, const char* name, bool for_writing);
void close_text(Records& io);

// Before the first result file is made: each of the named result files must be writable
// where it is (47 when it exists but cannot be written or is a folder, 44 when its folder is
// missing), may not be made in the system's device folder nor replace another user's file
// in a shared folder that only owners may change (47), and none may be the same file as an
// input file, as the file behind a standard stream or as another of them (47). From then
// on a failure or a signal leaves earlier results as they were.
void check_result_files(Records& io, std::initializer_list<const char*> names);

// Puts every complete temporary result file in place of its target, after checking that
// each target is still what the check found (47 otherwise): the set is replaced whole or,
// when a rename fails, put back as it was. The signals that end a run wait until then.
void replace_result_files(Records& io);
// The renames alone, without the second check; for tests of what that check cannot see.
void swap_result_files(Records& io);
// Whether the system's exchange of two names is tried; without it an earlier file is first
// renamed aside. For tests of file systems that lack it.
void use_exchange(bool on);

// Ends the run with a code: 0 after a normal run, or a stop code 10 to 13 written on
// standard error. The open text file is closed and all output is out.
[[noreturn]] void stop_run(Records& io, int code);
