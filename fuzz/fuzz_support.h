// What the fuzz targets share: the report of a property that does not hold, and files.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Standard error as it was at start-up: libFuzzer may send descriptor 2 to /dev/null
// (-close_fd_mask), which must not swallow the reason of a fault.
inline const int fuzz_report_fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);

// A property that does not hold: its reason, then a crash that libFuzzer records.
[[noreturn]] inline void fault(std::string_view what, std::string_view detail = {}) {
  std::string line = "fuzz fault: " + std::string(what);
  if (!detail.empty()) line += ", on " + std::string(detail);
  line += '\n';
  if (::write(fuzz_report_fd >= 0 ? fuzz_report_fd : 2, line.data(), line.size()) < 0) {
  }
  std::abort();
}

// A new private directory for the files of the runs: in memory (/dev/shm) where the system
// has it, so that writing them every run costs no disk traffic.
inline std::string private_dir(const char* prefix) {
  std::string tmpl = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + prefix + "_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) fault("no temporary directory", tmpl);
  return tmpl;
}

inline void put_file(const char* name, std::string_view text) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fault("cannot write a file", name);
  ::close(fd);
}
