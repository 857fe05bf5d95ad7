#include "free_writer.h"

#include <cstring>

#include "number_format.h"
#include "stop.h"

namespace {
constexpr int kLineWidth = 80;
constexpr int kI4Width = 12;
constexpr int kI8Width = 22;
}  // namespace

void write_free(Sink& out, std::initializer_list<FreeItem> items) {
  Trace t("write_free");
  char line[512];
  int len = 0;
  int col = 0;  // columns used on the current line
  bool after_number = false;
  if (items.size() > 0 && items.begin()->kind == FreeKind::Text) {
    line[len++] = ' ';
    col = 1;
  }
  for (const FreeItem& it : items) {
    if (it.kind == FreeKind::Text) {
      if (after_number) {
        line[len++] = ' ';
        ++col;
      }
      size_t room = sizeof line - 64 - static_cast<size_t>(len);
      size_t n = it.text.size() < room ? it.text.size() : room;
      std::memcpy(line + len, it.text.data(), n);
      len += static_cast<int>(n);
      col += static_cast<int>(n);
      after_number = false;
      continue;
    }
    int w = it.kind == FreeKind::I4 ? kI4Width : it.kind == FreeKind::I8 ? kI8Width : kReal24;
    if (col + w > kLineWidth && col > 0) {  // the field starts the next line
      line[len++] = '\n';
      col = 0;
    }
    if (it.kind == FreeKind::R8)
      format_real24(line + len, it.r);
    else
      format_int(line + len, w, it.i);
    len += w;
    col += w;
    after_number = true;
  }
  line[len++] = '\n';
  std::memcpy(sink_reserve(out, static_cast<size_t>(len)), line, static_cast<size_t>(len));
  sink_commit(out, static_cast<size_t>(len));
  if (out.line_by_line) sink_flush(out);
}
