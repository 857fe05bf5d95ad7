// How a run ends: stop codes, fatal failures and the listing of operations in progress.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A stop code or a fatal failure unwinds to main as this one type; main returns the status.
struct RunEnd {
  int status;
};

// Statuses of the failures the program does not test itself.
enum FailStatus : int {
  FAIL_END_OF_INPUT = 24,
  FAIL_BAD_VALUE = 59,
  FAIL_OUT_OF_RANGE = 64,
  FAIL_BUFFER_OVERFLOW = 66,
  FAIL_READ_ONLY = 47,
  FAIL_EMPTY_NAME = 43,
  FAIL_MEMORY = 41,
  FAIL_SIZE_OVERFLOW = 179,
  FAIL_CANNOT_OPEN = 44,  // an input file that names no readable file, or a result file that cannot be created
  FAIL_WRITE = 45,        // standard output or a result file refused a write (disk full, I/O error)
};

// Marks an operation as in progress for as long as it lives; a fatal failure lists the
// operations open at that moment, innermost first.
class Trace {
 public:
  explicit Trace(const char* name);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
};

// The failure message on standard error, then the unwinding with the failure's status.
[[noreturn]] void fatal(int status, std::string_view what, std::string_view stream);
// The same for a failure at a place of an input stream: its line (1-based) and, when the
// failure has one, the value as read.
[[noreturn]] void fatal_at(int status, std::string_view what, std::string_view stream, uint64_t line,
                           std::optional<std::string_view> value = std::nullopt);

// Bytes as a message shows them, so that standard error carries no control byte: printable
// ASCII and valid UTF-8 as they are, every other byte as \xhh; after max_chars characters
// (an escaped byte counts as one) the rest is cut and "..." follows.
std::string printable(std::string_view bytes, size_t max_chars = SIZE_MAX);
constexpr size_t kShownValue = 60;  // characters of a value that a message shows

// Result files are written as temporary files beside their targets and renamed over them
// only when all are complete. Until then a failure or a signal removes the temporary files
// held here, so that earlier results stay as they were, and says so.
constexpr int kHeldFiles = 8;  // a run holds three
// From the check of the result files on, a failure message says that none was changed.
void begin_result_set();
// Holds a temporary file as soon as it is made (signals blocked around both): its folder,
// held open, its name there, and its path as a message shows it.
void hold_temporary(int dir, const char* base, const std::string& path);
// No longer held: it is removed, superseded, or holds what must stay.
void release_temporary(int dir, const char* base);
// The lines that end a failure message or the message of a signal from now on, each
// beginning with two blanks and ending with a line feed, in place of the note of
// begin_result_set: what the renames left where.
void set_result_note(std::string_view lines);
// The renames are done: a failure or a signal from now on says that the new set is in place.
void result_set_in_place();
// The set was given up, or never begun: nothing more to remove or to say.
void end_result_set();
// Blocks, or lets through again, every signal that is caught (below), so that a handler
// never sees the held files half changed nor a set half renamed.
void block_signals(bool block);
// On every signal that would end the run (terminate it or dump its core) and can be caught,
// a fault included: the held files are removed, the message says what became of the
// results once their set has begun, then the signal ends the run as it would have (status
// 128 + the signal, and a core where the system takes one). A signal ignored when the run
// starts stays ignored. SIGXFSZ is ignored, so that a file over the size limit is a write
// failure with its message rather than a silent end.
void catch_signals();

// Writes the code's digits as a line on standard error (not for 0) and unwinds with it.
// The caller closes the open text file first (text_file.h has stop_run for that).
[[noreturn]] void end_run(int code);
