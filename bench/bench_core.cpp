// In-process benchmarks of the hot loops: reading pedigree records, writing result records,
// and one propagation over a large pedigree.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "arrays.h"
#include "driver.h"
#include "fixed_writer.h"
#include "free_reader.h"
#include "number_format.h"
#include "ordering.h"
#include "propagation.h"

namespace {

uint64_t next(uint64_t& s) {  // splitmix64
  uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::string pedigree_text(int64_t n) {
  std::string t;
  uint64_t seed = 7;
  for (int64_t i = 1; i <= n; ++i) {
    int64_t s = i > 100 ? 1 + static_cast<int64_t>(next(seed) % static_cast<uint64_t>(i - 1)) : 0;
    int64_t d = i > 100 ? 1 + static_cast<int64_t>(next(seed) % static_cast<uint64_t>(i - 1)) : 0;
    t += std::to_string(i) + ' ' + std::to_string(s) + ' ' + std::to_string(d) + " 2015 " +
         std::to_string(1 + i % 2) + '\n';
  }
  return t;
}

void BM_ReadPedigreeRecords(benchmark::State& state) {
  const std::string text = pedigree_text(200000);
  Source s;
  for (auto _ : state) {
    source_from_text(s, text, "pedigree");
    int64_t id = 0;
    int32_t sire = 0, dam = 0, year = 0, sex = 0;
    while (!read_free(s, {item(id), item(sire), item(dam), item(year), item(sex)}, true))
      benchmark::DoNotOptimize(id);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadPedigreeRecords);

void BM_FormatF74(benchmark::State& state) {
  char out[8];
  uint64_t seed = 3;
  float v[1024];
  for (float& x : v) x = static_cast<float>(next(seed) >> 40) / static_cast<float>(1 << 24);
  for (auto _ : state) {
    for (float x : v) {
      format_fixed(out, 7, 4, x);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_FormatF74);

void BM_Propagate(benchmark::State& state) {
  set_float_mode();
  std::unique_ptr<Run> run = new_run();
  Run& r = *run;
  r.io.out.fd = -1;
  r.io.out.line_by_line = false;
  r.NANIM = state.range(0);
  r.NANC = 1;
  allocate_arrays(r);
  r.io.out.len = 0;
  uint64_t seed = 11;
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    r.PRC(i) = i > 100 ? static_cast<int32_t>(1 + next(seed) % static_cast<uint64_t>(i - 1)) : 0;
    r.MRC(i) = i > 100 ? static_cast<int32_t>(1 + next(seed) % static_cast<uint64_t>(i - 1)) : 0;
  }
  order_pedigree(r);
  for (auto _ : state) {
    for (int64_t i = 1; i <= r.NANIM; ++i) r.PROB(i) = 0;
    r.PROB(1) = 1.0;
    r.NGEN(1) = 0;
    propagate(r, false);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * r.NANIM);
}
BENCHMARK(BM_Propagate)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
