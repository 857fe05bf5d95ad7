// Whole runs on arbitrary input files. The first byte chooses the dialogue, a reference
// population from a file (`ped ancestors ref out`) or by sex and birth years (`ped ancestors
// no`, `2 2015 2020`, `out`), the output name (`out`, or the name of an input file), and the
// sizes of the buffers through which the run reads its input files and writes its result
// files: a few bytes put values and lines across every refill. The rest is the pedigree,
// the ancestors and the reference file, separated by zero bytes. The run's dialogue comes
// from memory, its report goes to /dev/null and its files lie in a private directory; it
// must end with a status this dialogue can give, leave every input file as it was and no
// temporary file, and its result files must agree with each other.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver.h"
#include "fuzz_support.h"
#include "run.h"
#include "stop.h"
#include "text_file.h"

namespace {

// The output names a run tries: its own, and those of its input files.
constexpr const char* kOutNames[] = {"out", "ped", "ancestors", "ref"};

std::string get_file(const char* name) {
  std::string s;
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}

// The private directory of the runs, made once.
struct Workplace {
  std::string dir;
  int dir_fd = -1, home_fd = -1, null_fd = -1;
  Workplace() {
    dir = private_dir("ancestry_fuzz_run");
    dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (dir_fd < 0 || home_fd < 0 || null_fd < 0) fault("no descriptors");
    set_float_mode();  // as run_analysis does before its steps
  }
  ~Workplace() {
    for (const char* out : kOutNames)
      for (const char* suffix : {"", "_nodes", "_ngen"}) ::unlink((dir + "/" + out + suffix).c_str());
    ::rmdir(dir.c_str());
  }
};

// A run on the dialogue in memory, with the report to /dev/null and file buffers of the
// given sizes.
std::unique_ptr<Run> fuzz_run(const Workplace& w, bool criteria, const char* out, size_t in_cap, size_t out_cap) {
  Records io;
  source_from_text(io.in, std::string(criteria ? "ped\nancestors\nno\n2 2015 2020\n" : "ped\nancestors\nref\n") + out + "\n");
  io.out.fd = w.null_fd;
  io.out.name = "standard output";
  io.out.cap = 4096;
  io.out.buf = std::make_unique<char[]>(io.out.cap);
  io.out.line_by_line = true;
  io.file.in.cap = in_cap;
  io.file.in.buf = std::make_unique<char[]>(in_cap);
  io.file.out.cap = out_cap;
  io.file.out.buf = std::make_unique<char[]>(out_cap);
  return new_run(std::move(io));
}

// The statuses a run of this dialogue can end with: a normal end, the stop codes, the
// failures of its input files' values, and a result file refused as an input file.
bool expected_status(int s, bool out_is_input) {
  if (out_is_input) return s != 0 && (s == FAIL_READ_ONLY || expected_status(s, false));
  return s == 0 || (s >= 10 && s <= 13) || s == FAIL_END_OF_INPUT || s == FAIL_BAD_VALUE || s == FAIL_OUT_OF_RANGE;
}

// No temporary result file is left in the run's directory.
void check_no_temporary(const Workplace& w) {
  DIR* d = ::opendir(w.dir.c_str());
  if (d == nullptr) fault("cannot list the directory");
  while (const dirent* e = ::readdir(d))
    if (std::strstr(e->d_name, ".ancestry-") != nullptr) fault("a temporary file left behind", e->d_name);
  ::closedir(d);
}

std::string_view cut(std::string_view& rest) {
  size_t z = rest.find('\0');
  std::string_view part = rest.substr(0, z);
  rest = z == std::string_view::npos ? std::string_view() : rest.substr(z + 1);
  return part;
}

// The main file and the _ngen file have one line per selected animal each, of 18 columns
// and then 7 (or 6) per ancestor column.
void check_result_files(const std::string& out) {
  std::string main_file = get_file(out.c_str()), ngen = get_file((out + "_ngen").c_str());
  size_t lines = 0, main_len = 0, ngen_len = 0;
  for (size_t a = 0, b = 0; a < main_file.size() || b < ngen.size(); ++lines) {
    size_t ea = main_file.find('\n', a), eb = ngen.find('\n', b);
    if (ea == std::string::npos || eb == std::string::npos) fault("result files of different lengths");
    if (lines == 0) {
      main_len = ea - a;
      ngen_len = eb - b;
      if (main_len < 18 || (main_len - 18) % 7 != 0 || ngen_len < 18 || (ngen_len - 18) / 6 != (main_len - 18) / 7 ||
          (ngen_len - 18) % 6 != 0)
        fault("result rows of the wrong length");
    } else if (ea - a != main_len || eb - b != ngen_len) {
      fault("result rows of different lengths");
    }
    if (main_file.compare(a, 10, ngen, b, 10) != 0) fault("result rows of different animals");
    a = ea + 1;
    b = eb + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Workplace w;
  static constexpr size_t kInCaps[] = {2, 3, 5, 16, 61, 256, 4096, 65536};
  static constexpr size_t kOutCaps[] = {1, 16, 512, 8192};
  if (size == 0) return -1;
  bool criteria = (data[0] & 1) != 0;
  const char* out = kOutNames[data[0] >> 6];
  // The inputs that a run reads before its result files: the reference file only in file mode.
  bool out_is_input = out != kOutNames[0] && !(criteria && std::strcmp(out, "ref") == 0);
  size_t in_cap = kInCaps[(data[0] >> 1) & 7], out_cap = kOutCaps[(data[0] >> 4) & 3];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view ped = cut(rest), ancestors = cut(rest), ref = cut(rest);

  if (::fchdir(w.dir_fd) != 0) fault("cannot enter the directory");
  put_file("ped", ped);
  put_file("ancestors", ancestors);
  put_file("ref", ref);
  for (const char* name : kOutNames)
    for (const char* suffix : {"_nodes", "_ngen"}) ::unlink((std::string(name) + suffix).c_str());
  ::unlink("out");

  std::unique_ptr<Run> r = fuzz_run(w, criteria, out, in_cap, out_cap);
  int status = -1;
  try {
    run_steps(*r);
  } catch (const RunEnd& e) {
    status = e.status;
  }
  // A failure leaves the open text file open, as the process would end there.
  try {
    close_text(r->io);
  } catch (const RunEnd&) {
  }
  if (!expected_status(status, out_is_input)) fault("a status that this run cannot give", std::to_string(status));
  if (get_file("ped") != ped || get_file("ancestors") != ancestors || (!criteria && get_file("ref") != ref))
    fault("an input file changed");
  check_no_temporary(w);
  if (status == 0) check_result_files(out);
  if (::fchdir(w.home_fd) != 0) fault("cannot leave the directory");
  return 0;
}
