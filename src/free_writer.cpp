#include "free_writer.h"

#include <cstring>

#include "number_format.h"
#include "stop.h"

namespace {
constexpr int kLineWidth = 80;
constexpr int kI4Width = 12;
constexpr int kI8Width = 22;
constexpr size_t kPiece = 256;  // bytes of a text copied at a time: any buffer holds them

// A text into the sink piece by piece, so that no length of it needs a buffer of its size.
void put_text(Sink& out, std::string_view text) {
  while (!text.empty()) {
    size_t n = text.size() < kPiece ? text.size() : kPiece;
    std::memcpy(sink_reserve(out, n), text.data(), n);
    sink_commit(out, n);
    text.remove_prefix(n);
  }
}
}  // namespace

// Written straight into the sink, a text or a field at a time: nothing bounds the number of
// items or the length of a text.
void write_free(Sink& out, std::span<const FreeItem> items) {
  Trace t("write_free");
  int64_t col = 0;  // columns used on the current line
  bool after_number = false;
  if (!items.empty() && items.front().kind == FreeKind::Text) {
    put_text(out, " ");
    col = 1;
  }
  for (const FreeItem& it : items) {
    if (it.kind == FreeKind::Text) {
      if (after_number) {
        put_text(out, " ");
        ++col;
      }
      put_text(out, it.text);
      col += static_cast<int64_t>(it.text.size());
      after_number = false;
      continue;
    }
    int w = it.kind == FreeKind::I4 ? kI4Width : it.kind == FreeKind::I8 ? kI8Width : kReal24;
    if (col + w > kLineWidth && col > 0) {  // the field starts the next line
      put_text(out, "\n");
      col = 0;
    }
    char* field = sink_reserve(out, static_cast<size_t>(w));
    if (it.kind == FreeKind::R8)
      format_real24(field, it.r);
    else
      format_int(field, w, it.i);
    sink_commit(out, static_cast<size_t>(w));
    col += w;
    after_number = true;
  }
  put_text(out, "\n");
  if (out.line_by_line) sink_flush(out);
}
