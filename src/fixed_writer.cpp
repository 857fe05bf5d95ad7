#include "fixed_writer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "number_format.h"
#include "stop.h"

namespace {

// The digits of a width, decimal count or repeat count at p; false when there are none.
bool parse_number(std::string_view t, size_t& p, int& n) {
  n = 0;
  size_t start = p;
  while (p < t.size() && t[p] >= '0' && t[p] <= '9' && n < 100000) n = n * 10 + (t[p++] - '0');
  return p > start;
}

void format_field(char* dst, const LayoutItem& it, const FixedValue& v) {
  switch (it.kind) {
    case LayoutItem::Int:
      if (v.kind == FixedValue::Int) return format_int(dst, it.w, v.i);
      break;
    case LayoutItem::Real:
      if (v.kind == FixedValue::Real) return format_fixed(dst, it.w, it.d, v.f);
      break;
    case LayoutItem::Text:
      if (v.kind == FixedValue::Text) return (void)std::memcpy(dst, v.s.data(), v.s.size());
      break;
    case LayoutItem::TextW:
      if (v.kind == FixedValue::Text) {
        size_t w = static_cast<size_t>(it.w);
        if (v.s.size() >= w) return (void)std::memcpy(dst, v.s.data(), w);
        std::memset(dst, ' ', w - v.s.size());
        return (void)std::memcpy(dst + (w - v.s.size()), v.s.data(), v.s.size());
      }
      break;
    default: break;
  }
  std::memset(dst, '*', static_cast<size_t>(it.w));  // a value of the wrong type: a program fault
}

size_t field_width(const LayoutItem& it, const FixedValue& v) {
  return it.kind == LayoutItem::Text ? v.s.size() : static_cast<size_t>(it.w);
}

constexpr int kSlack = 8;  // bytes a record may write beyond its end, overwritten later

// A result row: an identifier, then the cells of one row of a matrix. Numbers only: a text
// field takes no characters (A) or its width in asterisks (Aw), as a number does there.
template <class Cell>
struct Row {
  int64_t id;
  std::span<const Cell> cells;
  size_t size() const { return cells.size() + 1; }
};

// A cell in the field of its kind; a field of the other kind takes asterisks. The field of
// a 0, most cells of a result row, is copied whole: 8 bytes at once for a field of up to 8
// columns, which the slack reserved after the record allows.
template <class Cell>
void format_cell(char* dst, const LayoutItem& it, Cell v) {
  constexpr LayoutItem::Kind kind = std::is_same_v<Cell, float> ? LayoutItem::Real : LayoutItem::Int;
  if (it.kind != kind) return (void)std::memset(dst, '*', static_cast<size_t>(it.w));
  if (v == 0) {
    if (it.w <= kSlack) return (void)std::memcpy(dst, it.zero.data(), kSlack);
    return (void)std::memcpy(dst, it.zero.data(), it.zero.size());
  }
  if constexpr (kind == LayoutItem::Real)
    format_fixed(dst, it.w, it.d, v);
  else
    format_int(dst, it.w, v);
}

// The i-th value of a record, as a field of the layout.
size_t value_width(const LayoutItem& it, std::span<const FixedValue> values, size_t i) {
  return field_width(it, values[i]);
}
void format_value(char* dst, const LayoutItem& it, std::span<const FixedValue> values, size_t i) {
  format_field(dst, it, values[i]);
}
template <class Cell>
size_t value_width(const LayoutItem& it, const Row<Cell>&, size_t) {
  return it.kind == LayoutItem::Text ? 0 : static_cast<size_t>(it.w);
}
template <class Cell>
void format_value(char* dst, const LayoutItem& it, const Row<Cell>& row, size_t i) {
  if (i == 0) {
    if (it.kind == LayoutItem::Int) return format_int(dst, it.w, row.id);
    return (void)std::memset(dst, '*', static_cast<size_t>(it.w));
  }
  format_cell(dst, it, row.cells[i - 1]);
}

// Length of the record, with its final line feed.
template <class Values>
size_t record_length(const Layout& layout, const Values& values) {
  size_t len = 1, vi = 0;
  for (const LayoutItem& it : layout.items) {
    switch (it.kind) {
      case LayoutItem::Literal: len += it.literal.size(); break;
      case LayoutItem::Slash: len += 1; break;
      default:
        for (int r = 0; r < it.repeat; ++r) {
          if (vi == values.size()) return len;
          len += value_width(it, values, vi++);
        }
    }
  }
  return len;
}

// Writes the record (its length including the line feed) at dst.
template <class Values>
void format_record(char* dst, const Layout& layout, const Values& values) {
  size_t vi = 0;
  for (const LayoutItem& it : layout.items) {
    switch (it.kind) {
      case LayoutItem::Literal:
        std::memcpy(dst, it.literal.data(), it.literal.size());
        dst += it.literal.size();
        break;
      case LayoutItem::Slash: *dst++ = '\n'; break;
      default:
        for (int r = 0; r < it.repeat; ++r) {
          if (vi == values.size()) {
            *dst = '\n';
            return;
          }
          size_t w = value_width(it, values, vi);
          format_value(dst, it, values, vi++);
          dst += w;
        }
    }
  }
  *dst = '\n';
}

template <class Values>
void write_record(Sink& out, const Layout& layout, const Values& values) {
  Trace t("write_fixed");
  size_t len = record_length(layout, values);
  format_record(sink_reserve(out, len + kSlack), layout, values);
  sink_commit(out, len);
  if (out.line_by_line) sink_flush(out);
}

}  // namespace

bool try_parse_layout(std::string_view t, Layout& L) {
  L = Layout{};
  size_t p = 0;
  if (t.size() < 2 || t[0] != '(' || t.back() != ')') return false;
  p = 1;
  size_t close = t.size() - 1;
  while (p < close) {
    LayoutItem it;
    char c = t[p];
    if (c == '"') {
      it.kind = LayoutItem::Literal;
      for (++p;; ++p) {
        if (p >= close) return false;
        if (t[p] == '"') {
          if (p + 1 < close && t[p + 1] == '"') {
            it.literal += '"';
            ++p;
            continue;
          }
          ++p;
          break;
        }
        it.literal += t[p];
      }
    } else if (c == '/') {
      it.kind = LayoutItem::Slash;
      ++p;
    } else {
      if (c >= '0' && c <= '9') parse_number(t, p, it.repeat);
      if (p >= close) return false;
      char f = t[p++];
      if (f == 'I') {
        it.kind = LayoutItem::Int;
        if (!parse_number(t, p, it.w)) return false;
      } else if (f == 'F') {
        it.kind = LayoutItem::Real;
        if (!parse_number(t, p, it.w)) return false;
        if (p >= close || t[p] != '.') return false;
        ++p;
        if (!parse_number(t, p, it.d)) return false;
        if (it.d >= it.w) return false;
      } else if (f == 'A') {
        it.kind = LayoutItem::Text;
        if (p < close && t[p] >= '0' && t[p] <= '9') {
          it.kind = LayoutItem::TextW;
          if (!parse_number(t, p, it.w)) return false;
        }
      } else {
        return false;
      }
      if (it.w == 0 && it.kind != LayoutItem::Text) return false;
      if (it.repeat == 0) return false;
      if (it.repeat > INT_MAX - L.fields) return false;  // more fields than the count holds
      if (it.kind == LayoutItem::Int || it.kind == LayoutItem::Real) {
        it.zero.assign(static_cast<size_t>(it.w), ' ');
        if (it.kind == LayoutItem::Int) format_int(it.zero.data(), it.w, 0);
        else format_fixed(it.zero.data(), it.w, it.d, 0.0f);
        it.zero.resize(std::max<size_t>(it.zero.size(), kSlack), ' ');  // copied 8 bytes at a time
      }
      L.fields += it.repeat;
    }
    L.items.push_back(std::move(it));
    if (p < close) {
      if (t[p] != ',') return false;
      ++p;
    }
  }
  return true;
}

Layout parse_layout(std::string_view text) {
  Layout L;
  if (!try_parse_layout(text, L)) {
    std::fprintf(stderr, "ancestry: malformed layout %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return L;
}

void write_fixed(Sink& out, const Layout& layout, std::span<const FixedValue> values) {
  write_record(out, layout, values);
}

void write_fixed(Sink& out, const Layout& layout, int64_t id, std::span<const float> cells) {
  write_record(out, layout, Row<float>{id, cells});
}

void write_fixed(Sink& out, const Layout& layout, int64_t id, std::span<const int16_t> cells) {
  write_record(out, layout, Row<int16_t>{id, cells});
}

void write_fixed(Sink& out, const Layout& layout, std::initializer_list<FixedValue> values) {
  write_fixed(out, layout, std::span<const FixedValue>(values.begin(), values.size()));
}

void write_fixed(TextBuffer& buf, const Layout& layout, std::initializer_list<FixedValue> values) {
  Trace t("write_fixed");
  std::span<const FixedValue> v(values.begin(), values.size());
  size_t len = record_length(layout, v) - 1;  // no line feed in a buffer
  if (len > static_cast<size_t>(kTextLen))
    fatal(FAIL_BUFFER_OVERFLOW, "a record longer than the 128 characters of its text buffer", "a text buffer");
  char tmp[kTextLen + 1];
  format_record(tmp, layout, v);
  std::memcpy(buf, tmp, len);
  std::memset(buf + len, ' ', static_cast<size_t>(kTextLen) - len);
}
