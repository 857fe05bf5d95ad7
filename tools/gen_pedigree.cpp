// gen_pedigree: writes a synthetic but realistic pedigree, a list of ancestors
// and a reference population, for exercising and timing ancestry.
//
//   gen_pedigree OUTDIR [--animals N] [--generations G] [--years Y]
//                       [--ancestors A | --top-sires K] [--reference R]
//                       [--seed S] [--no-years]
//
// Population model
// - Animals are born in G cohorts ("generations"). Cohort 0 holds the founders
//   (both parents unknown), born 1988-1992; the last cohort is born 2015-2019.
//   Cohort base years are evenly spaced, at least 3 years apart, so the
//   generation interval is about 27/(G-1) years. Cohort sizes grow linearly.
//   --years Y (default 32) spans Y birth years instead: the founders are born
//   from 2020-Y and the interval is about (Y-5)/(G-1) years.
// - A later animal takes its sire from the males of one of the three preceding
//   cohorts (70/25/5 %). Within a cohort the males are shuffled once and the
//   one at rank r is chosen with weight 1/r, so a few sires get a large share
//   of the progeny, over several cohorts, and most get little or none.
// - Its dam is drawn uniformly from the females of one of the two preceding
//   cohorts (80/20 %), so dams have a few progeny each.
// - A few percent of parents are unknown, more in the early cohorts; about one
//   unknown parent in 32 is written as -1 instead of 0.
// - An animal is born at least two years after each of its parents; birth years
//   of neighbouring cohorts overlap. Within a cohort animals are numbered in
//   birth order, so parents always come first.
// - Finally a handful of disjoint dam/progeny pairs exchange identifiers
//   (everywhere, including the ancestor and reference lists), so that some
//   records name a parent listed after them. Relabelling keeps the graph, so
//   it stays free of loops.
//
// All randomness comes from a seeded xoshiro256** generator and integer
// arithmetic only, so equal arguments give byte-identical files everywhere.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- randomness

class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    std::uint64_t x = seed;
    for (auto& word : s_) word = splitmix(x);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, n) for n > 0, without modulo bias.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t reject = (0 - n) % n;  // 2^64 mod n
    for (;;) {
      const std::uint64_t r = next();
      if (r >= reject) return r % n;
    }
  }

  bool per_mille(unsigned p) { return below(1000) < p; }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  std::uint64_t s_[4];
};

// Draws a rank in [0, m) with probability proportional to 1/(rank+1), from a
// shared table of integer prefix sums of 2^40/r.
class Zipf {
 public:
  std::size_t draw(Rng& rng, std::size_t m) {
    while (cum_.size() <= m) {
      const std::uint64_t r = cum_.size();
      cum_.push_back(cum_.back() + (std::uint64_t{1} << 40) / r);
    }
    const std::uint64_t x = rng.below(cum_[m]);
    const auto first = cum_.begin() + 1;
    const auto it = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(m), x);
    return static_cast<std::size_t>(it - first);
  }

 private:
  std::vector<std::uint64_t> cum_{0};
};

// -------------------------------------------------------------------- output

class Writer {
 public:
  explicit Writer(const std::filesystem::path& path)
      : path_(path.string()), file_(std::fopen(path_.c_str(), "wb")), buf_(kSize) {
    if (file_ == nullptr) fail();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Room for one record; records are far shorter than kSlack.
  void reserve() {
    if (used_ + kSlack > buf_.size()) flush();
  }
  void put(char c) { buf_[used_++] = c; }
  void number(std::int64_t v) {
    char digits[24];
    int n = 0;
    std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) put('-');
    while (n > 0) put(digits[--n]);
  }
  void line(std::int64_t v) {
    reserve();
    number(v);
    put('\n');
  }

  void finish() {
    flush();
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) fail();
  }

 private:
  static constexpr std::size_t kSize = std::size_t{8} << 20;
  static constexpr std::size_t kSlack = 128;

  void flush() {
    if (used_ != 0 && std::fwrite(buf_.data(), 1, used_, file_) != used_) fail();
    used_ = 0;
  }
  [[noreturn]] void fail() const {
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  }

  std::string path_;
  FILE* file_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
};

// ------------------------------------------------------------------ options

struct Options {
  std::string outdir;
  std::uint64_t animals = 3000;
  std::uint64_t generations = 8;
  std::uint64_t ancestors = 20;
  std::uint64_t top_sires = 0;  // 0: ancestors chosen as --ancestors says
  std::uint64_t birth_years = 32;
  std::uint64_t reference = 0;  // 0: about one animal in 15, from the last years
  std::uint64_t seed = 1;
  bool years = true;
};

constexpr std::uint64_t kMaxAnimals = 2'000'000'000;
constexpr std::uint64_t kMaxGenerations = 100;
constexpr std::uint64_t kMaxBirthYears = 200;

void usage() {
  std::fputs(
      "usage: gen_pedigree OUTDIR [--animals N] [--generations G] [--years Y]\n"
      "                           [--ancestors A | --top-sires K] [--reference R]\n"
      "                           [--seed S] [--no-years]\n"
      "  writes OUTDIR/pedigree.txt, ancestors.txt and reference.txt\n"
      "  OUTDIR            an existing directory\n"
      "  --animals N       animals in the pedigree, 1..2000000000 (default 3000)\n"
      "  --generations G   cohorts including the founders, 1..100 (default 8)\n"
      "  --years Y         span of birth years, ending in 2019, 5..200 (default 32); wider when\n"
      "                    G cohorts cannot be 3 years apart, a year short at times past G = 8\n"
      "  --ancestors A     lines in ancestors.txt, >= 1; one repeats if A >= 10 (default 20)\n"
      "  --top-sires K     ancestors.txt lists instead the K sires with most progeny in the\n"
      "                    whole pedigree, most first (ties: lower identifier), K >= 1\n"
      "  --reference R     females of the last years in reference.txt; 0: N/15 (default 0)\n"
      "  --seed S          random seed, 0..18446744073709551615 (default 1)\n"
      "  --no-years        pedigree lines hold only: animal sire dam\n"
      "  an option's value may also follow '=', as in --animals=5000\n",
      stderr);
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}

// Returns false on any malformed or out-of-range argument.
bool parse_options(int argc, char** argv, Options& opt) {
  bool have_dir = false, have_ancestors = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-years") {
      opt.years = false;
      continue;
    }
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      if (have_dir || arg.empty()) return false;
      opt.outdir = std::string(arg);
      have_dir = true;
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return false;
    }
    std::uint64_t v = 0;
    if (!parse_number(value, v)) return false;
    if (name == "--animals" && v >= 1 && v <= kMaxAnimals) {
      opt.animals = v;
    } else if (name == "--generations" && v >= 1 && v <= kMaxGenerations) {
      opt.generations = v;
    } else if (name == "--years" && v >= 5 && v <= kMaxBirthYears) {
      opt.birth_years = v;
    } else if (name == "--ancestors" && v >= 1 && v <= kMaxAnimals && opt.top_sires == 0) {
      opt.ancestors = v;
      have_ancestors = true;
    } else if (name == "--top-sires" && v >= 1 && v <= kMaxAnimals && !have_ancestors) {
      opt.top_sires = v;
    } else if (name == "--reference" && v <= kMaxAnimals) {
      opt.reference = v;
    } else if (name == "--seed") {
      opt.seed = v;
    } else {
      return false;
    }
  }
  return have_dir;
}

// --------------------------------------------------------------- population

constexpr int kLastBaseYear = 2017;
constexpr int kMinIntervalTenths = 30;
constexpr int kYearSpread = 2;     // a cohort is born within base year +/- 2
constexpr int kMinParentAge = 2;
constexpr unsigned kMinusOneOneIn = 32;

struct Cohort {
  std::int32_t first = 0;  // index of its first animal (identifier - 1)
  std::int32_t count = 0;
  int base_year = 0;
  std::vector<std::int32_t> males;    // identifiers; position = popularity rank
  std::vector<std::int32_t> females;  // identifiers
};

struct Record {
  std::int32_t sire;
  std::int32_t dam;
  std::int16_t year;
  std::uint8_t sex;
};

class Population {
 public:
  explicit Population(const Options& opt)
      : n_(static_cast<std::int32_t>(opt.animals)),
        rng_(opt.seed),
        sire_(opt.animals),
        dam_(opt.animals),
        year_(opt.animals),
        sex_(opt.animals) {
    plan_cohorts(static_cast<int>(opt.generations), static_cast<int>(opt.birth_years) - 1 - 2 * kYearSpread);
  }

  void generate() {
    std::size_t largest = 0;
    for (const Cohort& c : cohorts_) largest = std::max(largest, static_cast<std::size_t>(c.count));
    std::vector<Record> batch(largest);
    for (int g = 0; g < static_cast<int>(cohorts_.size()); ++g) {
      if (g >= 4) release(cohorts_[static_cast<std::size_t>(g - 4)]);
      make_cohort(g, batch);
    }
    for (Cohort& c : cohorts_) release(c);
  }

  // Chooses influential animals of the early cohorts: the busiest sires, the
  // founders with most progeny, and some at random; one repeats when lines >= 10.
  std::vector<std::int32_t> choose_ancestors(std::uint64_t lines) {
    const std::size_t early_cohort = (cohorts_.size() - 1) / 2;
    const std::size_t early_end = static_cast<std::size_t>(cohorts_[early_cohort].first) +
                                  static_cast<std::size_t>(cohorts_[early_cohort].count);
    const std::size_t founders_end = static_cast<std::size_t>(cohorts_[0].count);
    std::vector<std::uint32_t> progeny(early_end, 0);
    for (std::size_t i = 0; i < sire_.size(); ++i) {
      if (sire_[i] > 0 && static_cast<std::size_t>(sire_[i]) <= early_end) ++progeny[static_cast<std::size_t>(sire_[i] - 1)];
      if (dam_[i] > 0 && static_cast<std::size_t>(dam_[i]) <= early_end) ++progeny[static_cast<std::size_t>(dam_[i] - 1)];
    }

    const bool repeat = lines >= 10;
    const std::size_t distinct =
        static_cast<std::size_t>(std::min<std::uint64_t>(lines - (repeat ? 1 : 0), sire_.size()));
    const std::size_t pool_end = distinct <= early_end ? early_end : sire_.size();

    std::vector<bool> chosen(sire_.size(), false);
    std::vector<std::int32_t> out;
    out.reserve(distinct + 1);
    take_best(progeny, 0, early_end, (distinct + 1) / 2, true, chosen, out);
    take_best(progeny, 0, founders_end, std::min(distinct / 4, distinct - out.size()), false, chosen, out);
    while (out.size() < distinct) {
      std::size_t i = static_cast<std::size_t>(rng_.below(pool_end));
      for (int tries = 0; chosen[i] && tries < 64; ++tries) i = static_cast<std::size_t>(rng_.below(pool_end));
      while (chosen[i]) i = (i + 1) % pool_end;
      chosen[i] = true;
      out.push_back(static_cast<std::int32_t>(i + 1));
    }
    if (repeat) out.push_back(out[static_cast<std::size_t>(rng_.below(out.size()))]);
    shuffle(out);
    return out;
  }

  // The k sires with most progeny over the whole pedigree, most first and unshuffled:
  // nearly every young animal descends from them, the heaviest realistic workload.
  std::vector<std::int32_t> choose_top_sires(std::uint64_t k) const {
    std::vector<std::uint32_t> progeny(sire_.size(), 0);
    for (const std::int32_t sire : sire_)
      if (sire > 0) ++progeny[static_cast<std::size_t>(sire - 1)];
    std::vector<bool> chosen(sire_.size(), false);
    std::vector<std::int32_t> out;
    take_best(progeny, 0, sire_.size(), static_cast<std::size_t>(std::min<std::uint64_t>(k, sire_.size())), true,
              chosen, out);
    return out;
  }

  // Chooses `wanted` females (0: one animal in 15) born in the last cohort's years.
  std::vector<std::int32_t> choose_reference(std::uint64_t wanted) {
    const int from_year = cohorts_.back().base_year - kYearSpread;
    const auto eligible = [&](std::size_t i) { return sex_[i] == 2 && year_[i] >= from_year; };
    std::uint64_t pool = 0;
    for (std::size_t i = 0; i < sex_.size(); ++i) pool += eligible(i) ? 1 : 0;
    if (wanted == 0) wanted = std::max<std::uint64_t>(1, sex_.size() / 15);
    std::uint64_t needed = std::min(wanted, pool);
    std::vector<std::int32_t> out;
    out.reserve(static_cast<std::size_t>(needed));
    for (std::size_t i = 0; i < sex_.size() && needed > 0; ++i) {
      if (!eligible(i)) continue;
      if (rng_.below(pool) < needed) {
        out.push_back(static_cast<std::int32_t>(i + 1));
        --needed;
      }
      --pool;
    }
    return out;
  }

  // Exchanges the identifiers of a handful of disjoint parent/progeny pairs and
  // renumbers all references, including the given lists.
  void swap_some_parents(std::vector<std::int32_t>& ancestors, std::vector<std::int32_t>& reference) {
    const std::int32_t founders = cohorts_[0].count;
    if (founders >= n_) return;
    const std::int32_t target = std::max(1, std::min(n_ / 100, 10 + n_ / 100'000));
    std::vector<bool> involved(static_cast<std::size_t>(n_) + 1, false);
    std::vector<std::pair<std::int32_t, std::int32_t>> renumber;  // old -> new
    for (std::int64_t tries = 0; tries < std::int64_t{200} * target &&
                                 static_cast<std::int32_t>(renumber.size()) < 2 * target;
         ++tries) {
      const std::int32_t child = founders + 1 + static_cast<std::int32_t>(rng_.below(static_cast<std::uint64_t>(n_ - founders)));
      const std::size_t c = static_cast<std::size_t>(child - 1);
      // Dams only: a dam has few progeny, so few records end up naming a later parent.
      const std::int32_t parent = dam_[c];
      if (parent <= 0 || involved[static_cast<std::size_t>(child)] || involved[static_cast<std::size_t>(parent)]) continue;
      involved[static_cast<std::size_t>(child)] = involved[static_cast<std::size_t>(parent)] = true;
      renumber.emplace_back(parent, child);
      renumber.emplace_back(child, parent);
    }
    std::sort(renumber.begin(), renumber.end());
    const auto map = [&](std::int32_t id) {
      if (id <= 0 || !involved[static_cast<std::size_t>(id)]) return id;
      return std::lower_bound(renumber.begin(), renumber.end(), std::make_pair(id, std::int32_t{0}))->second;
    };
    for (std::size_t i = 0; i < sire_.size(); ++i) {
      sire_[i] = map(sire_[i]);
      dam_[i] = map(dam_[i]);
    }
    for (const auto& [from, to] : renumber) {
      if (from > to) continue;  // each pair once
      const std::size_t a = static_cast<std::size_t>(from - 1), b = static_cast<std::size_t>(to - 1);
      std::swap(sire_[a], sire_[b]);
      std::swap(dam_[a], dam_[b]);
      std::swap(year_[a], year_[b]);
      std::swap(sex_[a], sex_[b]);
    }
    for (auto& id : ancestors) id = map(id);
    for (auto& id : reference) id = map(id);
  }

  struct Summary {
    std::int64_t founders = 0, males = 0, unknown_sires = 0, unknown_dams = 0, minus_one = 0, later_parent = 0;
    int first_year = 0, last_year = 0;
  };

  Summary write_pedigree(Writer& w, bool years) const {
    Summary s;
    s.first_year = 1 << 20;
    s.last_year = -(1 << 20);
    for (std::size_t i = 0; i < sire_.size(); ++i) {
      const std::int64_t id = static_cast<std::int64_t>(i) + 1;
      const std::int32_t sire = sire_[i], dam = dam_[i];
      s.founders += (sire <= 0 && dam <= 0) ? 1 : 0;
      s.males += sex_[i] == 1 ? 1 : 0;
      s.unknown_sires += sire <= 0 ? 1 : 0;
      s.unknown_dams += dam <= 0 ? 1 : 0;
      s.minus_one += (sire < 0 ? 1 : 0) + (dam < 0 ? 1 : 0);
      s.later_parent += (sire > id || dam > id) ? 1 : 0;
      s.first_year = std::min<int>(s.first_year, year_[i]);
      s.last_year = std::max<int>(s.last_year, year_[i]);
      w.reserve();
      w.number(id);
      w.put(' ');
      w.number(sire);
      w.put(' ');
      w.number(dam);
      if (years) {
        w.put(' ');
        w.number(year_[i]);
        w.put(' ');
        w.put(static_cast<char>('0' + sex_[i]));
      }
      w.put('\n');
    }
    return s;
  }

  int cohort_count() const { return static_cast<int>(cohorts_.size()); }

 private:
  // Cohort g gets a share 2 (founders) or g+2 of the animals; base years are
  // spaced at least 3 years apart and end at kLastBaseYear. Very small
  // pedigrees get fewer cohorts, so that none is empty.
  void plan_cohorts(int generations, int base_span) {
    const auto shares = [](int gens) {
      return 2 + static_cast<std::uint64_t>(gens - 1) * static_cast<std::uint64_t>(gens + 4) / 2;
    };
    while (generations > 1 && shares(generations) > static_cast<std::uint64_t>(n_)) --generations;
    cohorts_.resize(static_cast<std::size_t>(generations));
    const std::uint64_t total = shares(generations);
    const int interval = generations > 1 ? std::max(kMinIntervalTenths, base_span * 10 / (generations - 1)) : 0;
    std::uint64_t cumulative = 0;
    std::uint64_t start = 0;
    for (int g = 0; g < generations; ++g) {
      cumulative += g == 0 ? 2 : static_cast<std::uint64_t>(g) + 2;
      const std::uint64_t end = static_cast<std::uint64_t>(n_) * cumulative / total;
      Cohort& c = cohorts_[static_cast<std::size_t>(g)];
      c.first = static_cast<std::int32_t>(start);
      c.count = static_cast<std::int32_t>(end - start);
      c.base_year = kLastBaseYear - ((generations - 1 - g) * interval + 5) / 10;
      start = end;
    }
  }

  static void release(Cohort& c) {
    std::vector<std::int32_t>().swap(c.males);
    std::vector<std::int32_t>().swap(c.females);
  }

  static unsigned unknown_sire_per_mille(int g) { return 10 + 150 / static_cast<unsigned>(g); }
  static unsigned unknown_dam_per_mille(int g) { return 10 + 100 / static_cast<unsigned>(g); }

  std::int32_t pick_sire(int g) {
    const unsigned r = static_cast<unsigned>(rng_.below(100));
    const int back = r < 70 ? 1 : r < 95 ? 2 : 3;
    for (const int k : {back, 1, 2, 3}) {
      if (g - k < 0) continue;
      const auto& males = cohorts_[static_cast<std::size_t>(g - k)].males;
      if (!males.empty()) return males[zipf_.draw(rng_, males.size())];
    }
    return 0;
  }

  std::int32_t pick_dam(int g) {
    const int back = rng_.below(100) < 80 ? 1 : 2;
    for (const int k : {back, 1, 2}) {
      if (g - k < 0) continue;
      const auto& females = cohorts_[static_cast<std::size_t>(g - k)].females;
      if (!females.empty()) return females[static_cast<std::size_t>(rng_.below(females.size()))];
    }
    return 0;
  }

  void make_cohort(int g, std::vector<Record>& batch) {
    Cohort& c = cohorts_[static_cast<std::size_t>(g)];
    const int low = c.base_year - kYearSpread;
    // Parents of cohort g are born at most in base(g-1) + 2 <= base(g) - 1, so
    // every birth year stays within base(g) +/- kYearSpread.
    constexpr int kYears = 2 * kYearSpread + 1;
    std::size_t per_year[kYears] = {};
    const std::size_t count = static_cast<std::size_t>(c.count);
    for (std::size_t i = 0; i < count; ++i) {
      std::int32_t sire = 0, dam = 0;
      if (g > 0) {
        if (!rng_.per_mille(unknown_sire_per_mille(g))) sire = pick_sire(g);
        if (!rng_.per_mille(unknown_dam_per_mille(g))) dam = pick_dam(g);
      }
      if (sire == 0 && rng_.below(kMinusOneOneIn) == 0) sire = -1;
      if (dam == 0 && rng_.below(kMinusOneOneIn) == 0) dam = -1;
      int year = low + static_cast<int>(rng_.below(kYears));
      if (sire > 0) year = std::max(year, year_[static_cast<std::size_t>(sire - 1)] + kMinParentAge);
      if (dam > 0) year = std::max(year, year_[static_cast<std::size_t>(dam - 1)] + kMinParentAge);
      const std::uint8_t sex = static_cast<std::uint8_t>(1 + rng_.below(2));
      batch[i] = Record{sire, dam, static_cast<std::int16_t>(year), sex};
      ++per_year[year - low];
    }
    // Number the cohort in birth order (stable counting sort by year).
    std::size_t next[kYears];
    std::size_t pos = static_cast<std::size_t>(c.first);
    for (int y = 0; y < kYears; ++y) {
      next[y] = pos;
      pos += per_year[y];
    }
    for (std::size_t i = 0; i < count; ++i) {
      const Record& r = batch[i];
      const std::size_t at = next[r.year - low]++;
      sire_[at] = r.sire;
      dam_[at] = r.dam;
      year_[at] = r.year;
      sex_[at] = r.sex;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = static_cast<std::size_t>(c.first) + i;
      (sex_[at] == 1 ? c.males : c.females).push_back(static_cast<std::int32_t>(at + 1));
    }
    shuffle(c.males);
  }

  void shuffle(std::vector<std::int32_t>& v) {
    for (std::size_t i = v.size(); i > 1; --i) {
      const std::size_t j = static_cast<std::size_t>(rng_.below(i));
      std::swap(v[i - 1], v[j]);
    }
  }

  // Appends up to k not yet chosen animals of [begin, end) with most progeny
  // (ties: lower identifier), only males when males_only.
  void take_best(const std::vector<std::uint32_t>& progeny, std::size_t begin, std::size_t end, std::size_t k,
                 bool males_only, std::vector<bool>& chosen, std::vector<std::int32_t>& out) const {
    if (k == 0) return;
    const auto better = [&](std::size_t a, std::size_t b) {
      return progeny[a] != progeny[b] ? progeny[a] > progeny[b] : a < b;
    };
    std::vector<std::size_t> heap;  // worst of the best k on top
    heap.reserve(k + 1);
    for (std::size_t i = begin; i < end; ++i) {
      if (progeny[i] == 0 || chosen[i] || (males_only && sex_[i] != 1)) continue;
      if (heap.size() < k) {
        heap.push_back(i);
        std::push_heap(heap.begin(), heap.end(), better);
      } else if (better(i, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), better);
        heap.back() = i;
        std::push_heap(heap.begin(), heap.end(), better);
      }
    }
    std::sort(heap.begin(), heap.end(), better);
    for (const std::size_t i : heap) {
      chosen[i] = true;
      out.push_back(static_cast<std::int32_t>(i + 1));
    }
  }

  std::int32_t n_;
  Rng rng_;
  Zipf zipf_;
  std::vector<Cohort> cohorts_;
  std::vector<std::int32_t> sire_, dam_;  // identifier, 0 or -1 when unknown
  std::vector<std::int16_t> year_;
  std::vector<std::uint8_t> sex_;  // 1 male, 2 female
};

void write_list(const std::filesystem::path& path, const std::vector<std::int32_t>& ids) {
  Writer w(path);
  for (const std::int32_t id : ids) w.line(id);
  w.finish();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) {
    usage();
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(opt.outdir, ec)) {
    std::fprintf(stderr, "gen_pedigree: %s is not an existing directory\n", opt.outdir.c_str());
    usage();
    return 2;
  }
  try {
    Population pop(opt);
    pop.generate();
    std::vector<std::int32_t> ancestors =
        opt.top_sires != 0 ? pop.choose_top_sires(opt.top_sires) : pop.choose_ancestors(opt.ancestors);
    std::vector<std::int32_t> reference = pop.choose_reference(opt.reference);
    pop.swap_some_parents(ancestors, reference);

    const std::filesystem::path dir(opt.outdir);
    Writer w(dir / "pedigree.txt");
    const Population::Summary s = pop.write_pedigree(w, opt.years);
    w.finish();
    write_list(dir / "ancestors.txt", ancestors);
    write_list(dir / "reference.txt", reference);

    std::vector<std::int32_t> distinct = ancestors;
    std::sort(distinct.begin(), distinct.end());
    const auto distinct_count = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
    std::fprintf(stderr,
                 "gen_pedigree: %llu animals, %d generations born %d-%d, %lld founders, %lld males, "
                 "%lld unknown sires, %lld unknown dams (%lld written as -1), %lld records name a later parent; "
                 "%zu ancestors (%lld distinct); %zu reference animals\n",
                 static_cast<unsigned long long>(opt.animals), pop.cohort_count(), s.first_year, s.last_year,
                 static_cast<long long>(s.founders), static_cast<long long>(s.males),
                 static_cast<long long>(s.unknown_sires), static_cast<long long>(s.unknown_dams),
                 static_cast<long long>(s.minus_one), static_cast<long long>(s.later_parent), ancestors.size(),
                 static_cast<long long>(distinct_count), reference.size());
  } catch (const std::bad_alloc&) {
    std::fputs("gen_pedigree: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_pedigree: %s\n", e.what());
    return 1;
  }
  return 0;
}
