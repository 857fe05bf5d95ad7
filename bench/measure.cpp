// bench_measure: the measurements of bench/run_bench.sh that the shell cannot make itself.
//
//   bench_measure run REPORT [--max-memory BYTES] -- PROGRAM [ARG...]
//       runs PROGRAM with this process's standard streams and writes to REPORT, one
//       key=value a line: status, wall (s), user, sys, peak_kib, read_bytes, written_bytes
//   bench_measure floor SCRATCH WRITE_BYTES FILE...
//       reads every FILE twice, writes WRITE_BYTES to SCRATCH, removes it, and prints
//       seconds=... and read_bytes=...: the least time any run with that I/O can take
//   bench_measure prefault BYTES
//       touches BYTES of fresh memory and frees it, printing seconds=...
//
// Both report on failures of their own with status 2 and a message on standard error.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_measure: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

void usage() {
  std::fputs(
      "usage: bench_measure run REPORT [--max-memory BYTES] -- PROGRAM [ARG...]\n"
      "       bench_measure floor SCRATCH WRITE_BYTES FILE...\n"
      "       bench_measure prefault BYTES\n",
      stderr);
  std::exit(2);
}

bool parse_u64(std::string_view text, std::uint64_t& v) {
  if (text.empty()) return false;
  v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

// rchar and wchar of /proc/PID/io: every byte passed through read and write calls,
// whether it came from the disk or the page cache, which is what the floor repeats.
void read_io(pid_t pid, std::uint64_t& rchar, std::uint64_t& wchar) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") rchar = value;
    if (key == "wchar:") wchar = value;
  }
}

int run(int argc, char** argv) {
  if (argc < 5) usage();
  const char* report = argv[2];
  std::uint64_t max_memory = 0;
  int i = 3;
  if (std::string_view(argv[i]) == "--max-memory") {
    if (i + 1 >= argc || !parse_u64(argv[i + 1], max_memory)) usage();
    i += 2;
  }
  if (i >= argc || std::string_view(argv[i]) != "--" || i + 1 >= argc) usage();
  char** command = argv + i + 1;

  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    // An address-space limit makes a run that would exhaust the machine fail its
    // allocation instead, so that it ends with its own status rather than the OOM killer.
    if (max_memory != 0) {
      const rlimit lim{max_memory, max_memory};
      if (setrlimit(RLIMIT_AS, &lim) != 0) {
        std::fprintf(stderr, "bench_measure: setrlimit: %s\n", std::strerror(errno));
        _exit(127);
      }
    }
    execv(command[0], command);
    std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", command[0], std::strerror(errno));
    _exit(127);
  }
  // Wait without reaping first: /proc/PID/io of the exited child is still readable then.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
    if (errno != EINTR) die("waitid");
  const double wall = seconds_since(t0);
  std::uint64_t rchar = 0, wchar = 0;
  read_io(pid, rchar, wchar);
  int st = 0;
  rusage ru{};
  while (wait4(pid, &st, 0, &ru) < 0)
    if (errno != EINTR) die("wait4");
  const int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);

  FILE* f = std::fopen(report, "w");
  if (f == nullptr) die(std::string("cannot write ") + report);
  std::fprintf(f, "status=%d\nwall=%.3f\nuser=%.3f\nsys=%.3f\npeak_kib=%ld\nread_bytes=%llu\nwritten_bytes=%llu\n",
               status, wall, seconds(ru.ru_utime), seconds(ru.ru_stime), ru.ru_maxrss,
               static_cast<unsigned long long>(rchar), static_cast<unsigned long long>(wchar));
  if (std::fclose(f) != 0) die(std::string("cannot write ") + report);
  return 0;
}

int io_floor(int argc, char** argv) {
  std::uint64_t to_write = 0;
  if (argc < 4 || !parse_u64(argv[3], to_write)) usage();
  const char* scratch = argv[2];
  std::vector<char> buf(std::size_t{1} << 20, 'x');
  std::uint64_t read_bytes = 0;

  const auto t0 = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 4; i < argc; ++i) {
      const int fd = open(argv[i], O_RDONLY);
      if (fd < 0) die(std::string("cannot open ") + argv[i]);
      for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) die(std::string("cannot read ") + argv[i]);
        if (n == 0) break;
        read_bytes += static_cast<std::uint64_t>(n);
      }
      close(fd);
    }
  }
  const int fd = open(scratch, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die(std::string("cannot create ") + scratch);
  for (std::uint64_t left = to_write; left > 0;) {
    const std::size_t chunk = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
    const ssize_t n = write(fd, buf.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      unlink(scratch);
      die(std::string("cannot write ") + scratch);
    }
    left -= static_cast<std::uint64_t>(n);
  }
  if (close(fd) != 0) die(std::string("cannot write ") + scratch);
  const double wall = seconds_since(t0);
  // Removed untimed: the program never deletes its files either.
  if (unlink(scratch) != 0) die(std::string("cannot remove ") + scratch);
  std::printf("seconds=%.3f\nread_bytes=%llu\n", wall, static_cast<unsigned long long>(read_bytes));
  return 0;
}

// On a virtual machine that hands idle guest memory back to its host, the first run after
// a pause pays the host's page faults (2-3x the run's time); touching the memory just
// before each run gives every run the same start.
int prefault(int argc, char** argv) {
  std::uint64_t bytes = 0;
  if (argc != 3 || !parse_u64(argv[2], bytes) || bytes == 0) usage();
  const auto t0 = std::chrono::steady_clock::now();
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) die("mmap");
  madvise(p, bytes, MADV_HUGEPAGE);  // as the program's large arrays
  volatile char* c = static_cast<char*>(p);
  for (std::uint64_t i = 0; i < bytes; i += 4096) c[i] = 1;
  munmap(p, bytes);
  std::printf("seconds=%.3f\n", seconds_since(t0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string_view mode = argv[1];
  if (mode == "run") return run(argc, argv);
  if (mode == "floor") return io_floor(argc, argv);
  if (mode == "prefault") return prefault(argc, argv);
  usage();
}
