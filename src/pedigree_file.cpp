#include "pedigree_file.h"

#include <string>

#include "fixed_writer.h"
#include "free_reader.h"
#include "stop.h"

namespace {

const Layout kOutOfSequence = parse_layout(
    "(/,/,/,\"Animals are not recoded sequentially \",\"or the file not sorted\",/,\" Check row \",I8,"
    "\" and animal \",I8)");
const Layout kCountLine = parse_layout("(/,/,/,\" Number of individuals : \",I8)");
const Layout kOutOfBounds = parse_layout(
    "(/,/,/,\"Animal, sire or dam Id larger than parameter NT \",/,\" If Ids are correct, increase NT in "
    "blk\",\" and recompile the program\")");

constexpr int32_t kMaxAnimals = 2147483647;
constexpr const char* kUnknownParent = "an unknown parent is written 0";

}  // namespace

void count_pedigree(Run& r) {
  Trace t("count_pedigree");
  Records& io = r.io;
  open_text(io, r.STR, false);
  int64_t k = 0;
  int64_t id = 0;
  while (!read_free(io.file.in, {needed(id, "identifier")}, true)) check_record(r, ++k, id);
  r.NANIM = k;
  write_fixed(io.out, kCountLine, {fv_int(r.NANIM)});
  close_text(io);
}

void check_record(Run& r, int64_t k, int64_t id) {
  Records& io = r.io;
  if (id != k) {
    write_fixed(io.out, kOutOfSequence, {fv_int(k), fv_int(id)});
    stop_run(io, 10);
  }
  if (k > kMaxAnimals) {  // identifiers are held in 4-byte integers
    const Source& in = io.file.in;
    fatal_at(FAIL_OUT_OF_RANGE, "an animal identifier above " + std::to_string(kMaxAnimals), in.name,
             source_line(in, in.pos), std::to_string(id));
  }
}

void load_pedigree(Run& r) {
  Trace t("load_pedigree");
  Records& io = r.io;
  open_text(io, r.STR, false);
  bool criteria = is_no(r.STREF);
  int64_t id = 0;
  int32_t sire = 0, dam = 0;
  int16_t year = 0, sex = 0;
  Source& in = io.file.in;
  int64_t row = 0, animal = 0;  // the first record not where the first reading found it
  for (int64_t k = 1; k <= r.NANIM; ++k) {
    if (criteria)
      read_free(in,
                {needed(id, "identifier"), needed(sire, "sire", kUnknownParent), needed(dam, "dam", kUnknownParent),
                 needed(year, "birth year"), needed(sex, "sex code")},
                false);
    else
      read_free(in, {needed(id, "identifier"), needed(sire, "sire", kUnknownParent), needed(dam, "dam", kUnknownParent)},
                false);
    if (id < 1 || id > r.NANIM || sire > r.NANIM || dam > r.NANIM) {
      write_fixed(io.out, kOutOfBounds, {});
      stop_run(io, 11);
    }
    if (criteria) {
      r.ANN(id) = year;
      r.SEX(id) = sex;
    }
    r.PRC(id) = sire < 0 ? 0 : sire;
    r.MRC(id) = dam < 0 ? 0 : dam;
    if (id != k && row == 0) {
      row = k;
      animal = id;
    }
  }
  // In the file that the first reading checked, a record out of place comes only from a
  // request that ran on into the next record, and that request's run meets the end of input
  // first. So the file changed in between, and the animals skipped were never stored.
  if (row != 0) {
    write_fixed(io.out, kOutOfSequence, {fv_int(row), fv_int(animal)});
    stop_run(io, 10);
  }
  close_text(io);
}
