#include "arrays.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "free_writer.h"
#include "stop.h"

namespace {

[[noreturn]] void size_overflow(const char* name) {
  fatal(FAIL_SIZE_OVERFLOW, std::string("the size of array ") + name + " overflows its calculation", "memory");
}

constexpr uint64_t kHugePage = uint64_t{1} << 21;
constexpr uint64_t kAlign = 64;  // a cache line: the lanes of one position never straddle two

}  // namespace

void FreeBlock::operator()(void* p) const { std::free(p); }

void* allocate_block(uint64_t n, uint64_t width, const char* name) {
  uint64_t bytes;
  if (__builtin_mul_overflow(n, width, &bytes)) size_overflow(name);
  if (bytes == 0) return nullptr;
  if (bytes > UINT64_MAX - kHugePage) fatal(FAIL_MEMORY, std::string("insufficient memory for array ") + name, "memory");
  void* p;
  if (bytes >= kHugePage) {
    // Large arrays on huge pages where the system offers them: far fewer page faults when
    // they are first written, and fewer TLB misses in the scattered reads of parents.
    uint64_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
  } else {
    p = std::aligned_alloc(kAlign, (bytes + kAlign - 1) / kAlign * kAlign);
  }
  if (p == nullptr) fatal(FAIL_MEMORY, std::string("insufficient memory for array ") + name, "memory");
  return p;
}

int64_t memory_estimate(int64_t nanim, int64_t nanc) {
  int64_t per, total;
  if (__builtin_mul_overflow(nanc, int64_t{6}, &per) || __builtin_add_overflow(per, int64_t{28}, &per) ||
      __builtin_mul_overflow(per, nanim, &total))
    return std::numeric_limits<int64_t>::max();
  return total / 1074000000 + 1;
}

void allocate_arrays(Run& r) {
  Trace t("allocate_arrays");
  write_free(r.io.out, {free_text("Memory required for allocation (Gb) : "), free_i8(memory_estimate(r.NANIM, r.NANC))});
  int64_t n = r.NANIM;
  allocate(r.PRC, n, "PRC");
  allocate(r.MRC, n, "MRC");
  allocate(r.ORD, n, "ORD");
  allocate(r.PROB, n, "PROB");
  allocate(r.ANN, n, "ANN");
  allocate(r.SEX, n, "SEX");
  allocate(r.NGEN, n, "NGEN");
  allocate(r.POP, n, "POP");
  allocate(r.NBGEN, n, "NBGEN");
  allocate(r.LIST, r.NANC, "LIST");
}
