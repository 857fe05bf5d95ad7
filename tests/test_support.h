// Small runs for tests: standard input from a string, standard output into memory, and a
// fresh working directory per test.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ancestor_list.h"
#include "arrays.h"
#include "driver.h"
#include "ordering.h"
#include "run.h"
#include "stop.h"
#include "text_file.h"

// A run whose standard input reads `input` and whose standard output is kept in memory;
// its file buffers are those of a run.
inline std::unique_ptr<Run> test_run(std::string_view input = "") {
  Records io;
  init_records(io);
  source_from_text(io.in, input);
  io.out.fd = memfd_create("stdout", 0);
  return new_run(std::move(io));
}

// Everything written on the run's standard output so far.
inline std::string stdout_of(Run& r) {
  sink_flush(r.io.out);
  std::string s;
  off_t size = lseek(r.io.out.fd, 0, SEEK_END);
  s.resize(static_cast<size_t>(size));
  if (size > 0 && pread(r.io.out.fd, s.data(), s.size(), 0) != size) s.clear();
  return s;
}

// Runs f; the exit status it unwinds with, or -1 when it returns normally.
template <class F>
int status_of(F&& f) {
  try {
    f();
  } catch (const RunEnd& e) {
    return e.status;
  }
  return -1;
}

// Everything written on standard output since the last call; the memory behind it then
// starts afresh, so one run serves a whole table.
inline std::string take_stdout(Run& r) {
  std::string s = stdout_of(r);
  EXPECT_EQ(::ftruncate(r.io.out.fd, 0), 0);
  ::lseek(r.io.out.fd, 0, SEEK_SET);
  return s;
}

// What one step did: the status it unwound with (-1: it returned), and what it wrote on
// standard output and standard error.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

template <class F>
Outcome outcome_of(Run& r, F&& step) {
  take_stdout(r);
  testing::internal::CaptureStderr();
  Outcome o;
  o.status = status_of(step);
  o.err = testing::internal::GetCapturedStderr();
  o.out = take_stdout(r);
  return o;
}

// The same for a step that writes nothing on a run's standard output.
template <class F>
Outcome outcome_of(F&& step) {
  testing::internal::CaptureStderr();
  Outcome o;
  o.status = status_of(step);
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// What a step does when the run's standard output is a device that is always full.
template <class F>
Outcome on_full_stdout(Run& r, F&& step) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  EXPECT_GE(full, 0) << "no /dev/full";
  int saved = r.io.out.fd;
  r.io.out.fd = full;
  Outcome o = outcome_of(step);
  r.io.out.fd = saved;
  if (full >= 0) ::close(full);
  return o;
}

// A write failure on standard output: status 45, and a first message line that names it.
inline void expect_write_failure_on_stdout(const Outcome& o) {
  EXPECT_EQ(o.status, 45);
  std::string first = o.err.substr(0, o.err.find('\n'));
  EXPECT_EQ(first.rfind("ancestry: fatal failure 45: ", 0), 0u) << o.err;
  EXPECT_TRUE(first.ends_with(", on standard output")) << o.err;
}

inline std::string blanks(size_t n) { return std::string(n, ' '); }

inline void set_text(TextBuffer& t, std::string_view s) {
  std::memset(t, ' ', kTextLen);
  std::memcpy(t, s.data(), s.size() < kTextLen ? s.size() : kTextLen);
}

inline std::string text_of(const TextBuffer& t) { return std::string(t, kTextLen); }

inline void write_file(const std::string& name, std::string_view content) {
  std::ofstream f(name, std::ios::binary);
  f << content;
}

inline std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Each test runs in a fresh temporary directory, removed afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/ancestry_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path old_;
  std::string dir_;
};

struct Parents {
  int32_t sire, dam;
};

// Gives the run the pedigree (animal i + 1 has parents ped[i]) and the listed ancestors in
// the file "anc.txt" of the current directory, allocates the arrays, orders the pedigree and
// reads the list into LIST, as the run does before its joint pass.
inline void load_small_pedigree(Run& r, const std::vector<Parents>& ped, const std::vector<int32_t>& listed) {
  std::string anc;
  for (int32_t id : listed) anc += std::to_string(id) + "\n";
  write_file("anc.txt", anc);
  r.NANIM = static_cast<int64_t>(ped.size());
  r.NANC = static_cast<int64_t>(listed.size());
  allocate_arrays(r);
  set_text(r.STANC, "anc.txt");
  for (size_t i = 0; i < ped.size(); ++i) {
    r.PRC(static_cast<int64_t>(i) + 1) = ped[i].sire;
    r.MRC(static_cast<int64_t>(i) + 1) = ped[i].dam;
  }
  order_pedigree(r);
  load_ancestors(r);
}
