#include "result_files.h"

#include <string_view>
#include <span>

#include "fixed_writer.h"
#include "stop.h"

namespace {

const Layout kNameLayout = parse_layout("(A,A)");
const Layout kNodesRecord = parse_layout("(I10,I8)");
// Room for column 0 and every ancestor's column.
const Layout kMainRecord = parse_layout("(I10,F8.5," + std::to_string(kMaxAncestorColumns) + "F7.4)");
const Layout kNgenRecord = parse_layout("(I10,I8," + std::to_string(kMaxAncestorColumns) + "I6)");

// One file of the kept rows (the reference animals whose stored joint value is above 0):
// their contributions, or their generation distances.
template <class Cell>
void write_rows(Run& r, const TextBuffer& name, const Layout& layout, Matrix<Cell>& m) {
  Records& io = r.io;
  open_text(io, name, true);
  for (int64_t row = 1; row <= r.KEPT.size; ++row)
    write_fixed(io.file.out, layout, r.KEPT(row), std::span<const Cell>(m.row(row), static_cast<size_t>(r.NLOOP + 1)));
  close_text(io);
}

}  // namespace

void suffixed_name(TextBuffer& out, const TextBuffer& sts, const char* suffix) {
  size_t len = kTextLen;
  while (len > 0 && sts[len - 1] == ' ') --len;
  write_fixed(out, kNameLayout, {fv_text(std::string_view(sts, len)), fv_text(suffix)});
}

void write_nodes_file(Run& r) {
  if (is_no(r.STS)) return;
  Trace t("write_nodes_file");
  Records& io = r.io;
  suffixed_name(r.STSG, r.STS, "_nodes");
  suffixed_name(r.STSN, r.STS, "_ngen");
  // All three are checked before any is made, so that none is made when one cannot be.
  check_result_files(io, {r.STSG, r.STS, r.STSN});
  open_text(io, r.STSG, true);
  for (int64_t i = 1; i <= r.NANIM; ++i)
    if (r.NBGEN(i) > 0) write_fixed(io.file.out, kNodesRecord, {fv_int(i), fv_int(r.NBGEN(i))});
  close_text(io);
}

void write_result_files(Run& r) {
  if (is_no(r.STS)) return;
  Trace t("write_result_files");
  write_rows(r, r.STS, kMainRecord, r.PROBU);
  write_rows(r, r.STSN, kNgenRecord, r.NGENU);
  // Only now, all three complete, do they replace the earlier results: as a whole set.
  replace_result_files(r.io);
}
