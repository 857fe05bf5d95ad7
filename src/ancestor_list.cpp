/*
 * Reads the file of contributing ancestors twice. count_ancestors counts its identifiers into NANC
 * so that LIST can be sized, and load_ancestors then fills LIST(1) to LIST(NANC) from the same
 * file. Each reading checks every identifier against 1 to NANIM and stops the run with code 13
 * after writing the record.
 */
#include "ancestor_list.h"

#include "fixed_writer.h"
#include "free_reader.h"
#include "free_writer.h"
#include "stop.h"

namespace {
const Layout kTooHigh = parse_layout("(\"Individual\",I8,\" in the list has a too high Id\")");
const Layout kNotValid = parse_layout("(\"Individual\",I8,\" in the list is not a valid Id\")");
}  // namespace

void write_invalid_id(Run& r, int64_t id) {
  // An identifier above NANIM gets the too-high record, and one of 0 or below gets the not-valid
  // record, both with the identifier in eight columns.
  write_fixed(r.io.out, id > r.NANIM ? kTooHigh : kNotValid, {fv_int(id)});
}

void count_ancestors(Run& r) {
  Trace t("count_ancestors");
  Records& io = r.io;
  open_text(io, r.STANC, false);
  r.NANC = 0;
  int64_t id = 0;
  while (!read_free(io.file.in, {needed(id, "identifier")}, true)) {
    if (id > r.NANIM || id < 1) {
      write_invalid_id(r, id);
      stop_run(io, 13);
    }
    ++r.NANC;
  }
  close_text(io);
  write_free(io.out, {free_text(" Number of contributing ancestors analyzed: "), free_i8(r.NANC)});
}

void load_ancestors(Run& r) {
  Trace t("load_ancestors");
  Records& io = r.io;
  open_text(io, r.STANC, false);
  int32_t id = 0;
  for (int64_t k = 1; k <= r.NANC; ++k) {
    read_free(io.file.in, {needed(id, "identifier")}, false);
    // The file was checked by the first reading; one changed since then must not index
    // outside the arrays.
    if (id < 1 || id > r.NANIM) {
      write_invalid_id(r, id);
      stop_run(io, 13);
    }
    r.LIST(k) = id;
  }
  close_text(io);
}
