// In-process benchmarks of the hot loops: reading pedigree records, writing result records,
// one propagation over a large pedigree, and the per-ancestor phase, literal and fast.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdint>
#include <string>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arrays.h"
#include "columns.h"
#include "driver.h"
#include "fixed_writer.h"
#include "free_reader.h"
#include "number_format.h"
#include "ordering.h"
#include "propagation.h"
#include "pedigree_file.h"
#include "ancestor_list.h"
#include "reference.h"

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

// The records with Windows line ends.
std::string crlf_text(const std::string& t) {
  std::string c;
  for (char ch : t) {
    if (ch == '\n') c += '\r';
    c += ch;
  }
  return c;
}

// Argument 1: the records end in CR LF.
void BM_ReadPedigreeRecords(benchmark::State& state) {
  const std::string text = state.range(0) ? crlf_text(pedigree_text(200000)) : pedigree_text(200000);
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
BENCHMARK(BM_ReadPedigreeRecords)->Arg(0)->Arg(1);

// The line count of a whole buffer, the pass that every byte of an input file gets when
// it leaves the buffer. Argument 1: the records end in CR LF.
void BM_CountLines(benchmark::State& state) {
  const std::string text = state.range(0) ? crlf_text(pedigree_text(200000)) : pedigree_text(200000);
  Source s;
  source_from_text(s, text, "pedigree");
  for (auto _ : state) benchmark::DoNotOptimize(source_line(s, s.end));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CountLines)->Arg(0)->Arg(1);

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

// A run whose report goes to /dev/null, handed over only when its buffer is full.
std::unique_ptr<Run> bench_run() {
  Records io;
  init_records(io);
  io.out.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  io.out.line_by_line = false;
  return new_run(std::move(io));
}

void BM_Propagate(benchmark::State& state) {
  set_float_mode();
  std::unique_ptr<Run> run = bench_run();
  Run& r = *run;
  r.NANIM = state.range(0);
  r.NANC = 1;
  allocate_arrays(r);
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

// A dairy-like pedigree in 25 yearly cohorts: sires from the males of the 2 to 4 cohorts
// before, a few of them used very widely; dams from the females of the 2 cohorts before.
// The 500 sires with most progeny are listed; the females of the last two cohorts form the
// reference population.
struct Dairy {
  std::unique_ptr<Run> run;
  std::vector<float> literal_probu;
  std::vector<int16_t> literal_ngenu;
};

// The pedigree and ancestors of a whole-run benchmark's input directory, read by the
// program's own steps, with the females of the last two birth years as reference animals.
void load_input(Run& r, const char* dir) {
  std::string ped = std::string(dir) + "/pedigree.txt", anc = std::string(dir) + "/ancestors.txt";
  auto set = [](TextBuffer& t, const std::string& s) {
    std::memset(t, ' ', kTextLen);
    std::memcpy(t, s.data(), std::min<size_t>(s.size(), kTextLen));
  };
  set(r.STR, ped);
  set(r.STANC, anc);
  set(r.STREF, "no");
  set(r.STS, "out");
  count_pedigree(r);
  count_ancestors(r);
  allocate_arrays(r);
  load_pedigree(r);
  initial_values(r);
  order_pedigree(r);
  int32_t last = INT16_MIN;
  for (int64_t i = 1; i <= r.NANIM; ++i) last = std::max<int32_t>(last, r.ANN(i));
  r.SEXREF = 2;
  r.ANNMIN = last - 1;
  r.NUMF = last;
  select_reference(r);
  load_ancestors(r);
  joint_pass(r);
}

Dairy& dairy() {
  static Dairy d = [] {
    set_float_mode();
    Dairy out;
    out.run = bench_run();
    Run& r = *out.run;
    if (const char* dir = std::getenv("ANCESTRY_BENCH_INPUT")) {
      load_input(r, dir);
      keep_result_rows(r);
      store_column(r, 0);
      literal_per_ancestor_passes(r);
      size_t cells = static_cast<size_t>(r.KEPT.size * r.PROBU.cols);
      out.literal_probu.assign(r.PROBU.data.get(), r.PROBU.data.get() + cells);
      out.literal_ngenu.assign(r.NGENU.data.get(), r.NGENU.data.get() + cells);
      std::fprintf(stderr, "%s: %lld animals, %lld kept rows\n", dir, static_cast<long long>(r.NANIM),
                   static_cast<long long>(r.KEPT.size));
      return out;
    }
    const int64_t n = 1000000, cohorts = 25, per = n / cohorts;
    r.NANIM = n;
    r.NANC = 500;
    allocate_arrays(r);
    uint64_t seed = 5;
    std::vector<int64_t> progeny(n + 1, 0);
    for (int64_t i = 1; i <= n; ++i) {
      int64_t c = (i - 1) / per;
      r.SEX(i) = static_cast<int16_t>(1 + (i & 1));
      r.PRC(i) = r.MRC(i) = 0;
      if (c < 4) continue;
      // Males are the even identifiers; the sire's rank follows a 1/r law within its cohort.
      int64_t sc = c - 2 - static_cast<int64_t>(next(seed) % 3);
      double u = static_cast<double>(next(seed) >> 11) * 0x1p-53;
      int64_t rank = static_cast<int64_t>(std::pow(static_cast<double>(per / 2), u)) - 1;
      int64_t sire = sc * per + 2 + 2 * rank;
      int64_t dc = c - 2 + static_cast<int64_t>(next(seed) % 2) - 1 + 1;
      int64_t dam = dc * per + 1 + 2 * static_cast<int64_t>(next(seed) % static_cast<uint64_t>(per / 2));
      r.PRC(i) = static_cast<int32_t>(sire);
      r.MRC(i) = static_cast<int32_t>(dam);
      ++progeny[sire];
    }
    order_pedigree(r);
    std::vector<int32_t> sires;
    for (int64_t i = 1; i <= n; ++i)
      if (progeny[i] > 0) sires.push_back(static_cast<int32_t>(i));
    std::partial_sort(sires.begin(), sires.begin() + 500, sires.end(),
                      [&](int32_t a, int32_t b) { return progeny[a] != progeny[b] ? progeny[a] > progeny[b] : a < b; });
    for (int64_t k = 1; k <= 500; ++k) r.LIST(k) = sires[static_cast<size_t>(k - 1)];
    for (int64_t i = 1; i <= n; ++i) r.POP(i) = (i - 1) / per >= cohorts - 2 && (i & 1) ? kTrue : 0;
    joint_pass(r);
    keep_result_rows(r);
    const int64_t rows = r.KEPT.size;
    store_column(r, 0);
    literal_per_ancestor_passes(r);
    size_t cells = static_cast<size_t>(rows * r.PROBU.cols);
    out.literal_probu.assign(r.PROBU.data.get(), r.PROBU.data.get() + cells);
    out.literal_ngenu.assign(r.NGENU.data.get(), r.NGENU.data.get() + cells);
    std::fprintf(stderr, "dairy pedigree: %lld animals, %lld kept rows, %lld meioses\n", static_cast<long long>(n),
                 static_cast<long long>(rows), static_cast<long long>(r.NMEIO));
    return out;
  }();
  return d;
}

void BM_PerAncestorLiteral(benchmark::State& state) {
  Run& r = *dairy().run;
  for (auto _ : state) literal_per_ancestor_passes(r);
}
BENCHMARK(BM_PerAncestorLiteral)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PerAncestorFast(benchmark::State& state) {
  Dairy& d = dairy();
  Run& r = *d.run;
  for (auto _ : state) per_ancestor_passes(r);
  size_t cells = d.literal_probu.size();
  if (std::memcmp(r.PROBU.data.get(), d.literal_probu.data(), cells * sizeof(float)) != 0 ||
      std::memcmp(r.NGENU.data.get(), d.literal_ngenu.data(), cells * sizeof(int16_t)) != 0)
    state.SkipWithError("the fast passes differ from the literal passes");
}
BENCHMARK(BM_PerAncestorFast)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
