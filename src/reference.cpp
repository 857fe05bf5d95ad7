/*
 * Fills POP and NREF. In criteria mode they come from birth year and SEXREF among animals with
 * both parents known; otherwise from a file with one identifier per record.
 */
#include "reference.h"

#include "ancestor_list.h"
#include "fixed_writer.h"
#include "free_reader.h"
#include "stop.h"

namespace {
const Layout kSizeLine = parse_layout("(\" Size of reference population (known parents) : \",I8)");
}  // namespace

void select_reference(Run& r) {
  Trace t("select_reference");
  Records& io = r.io;
  r.NREF = 0;
  if (is_no(r.STREF)) {
    for (int64_t i = 1; i <= r.NANIM; ++i) {
      int32_t year = r.ANN(i), sex = r.SEX(i);
      // Both bounds are inclusive: ANNMIN 2015 and NUMF 2020 take births from 2015 through 2020.
      if (year >= r.ANNMIN && year <= r.NUMF && sex == r.SEXREF && r.PRC(i) != 0 && r.MRC(i) != 0) {
        r.POP(i) = kTrue;
        ++r.NREF;
      }
    }
  } else {
    open_text(io, r.STREF, false);
    int64_t id = r.NANIM + 1;
    while (!read_free(io.file.in, {needed(id, "identifier")}, true)) {
      // This runs before POP is indexed, because its accessor only asserts the range.
      if (id > r.NANIM || id < 1) {
        write_invalid_id(r, id);
        stop_run(io, 12);
      }
      // An animal listed twice is one member: counting it twice would lower the percentage.
      if ((r.POP(id) & 1) == 0) ++r.NREF;
      r.POP(id) = kTrue;
    }
    close_text(io);
  }
  write_fixed(io.out, kSizeLine, {fv_int(r.NREF)});
}
