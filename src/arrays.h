// The run-wide arrays: the memory estimate, then one allocation of each, for the whole run.
#pragma once
#include <cstdint>

#include "run.h"

// (6 x NANC + 28) x NANIM / 1,074,000,000 + 1, saturated at the largest 8-byte integer.
int64_t memory_estimate(int64_t nanim, int64_t nanc);

// Writes the estimate line, then allocates every per-animal array and LIST with their final
// bounds. The result matrices wait until the rows they keep are known (keep_result_rows).
void allocate_arrays(Run& r);

// A block of n elements of `width` bytes, uncleared (none when n is 0): failure 179 when its
// size overflows, 41 when the memory cannot be had.
void* allocate_block(uint64_t n, uint64_t width, const char* name);

template <class T>
void allocate(Block<T>& data, uint64_t n, const char* name) {
  data.reset(static_cast<T*>(allocate_block(n, sizeof(T), name)));
}

template <class T>
void allocate(Array<T>& a, int64_t n, const char* name) {
  allocate(a.data, static_cast<uint64_t>(n), name);
  a.size = n;
}
