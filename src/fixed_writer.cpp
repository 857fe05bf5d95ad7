#include "fixed_writer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Length of the record and the number of values it takes.
size_t record_length(const Layout& layout, std::span<const FixedValue> values) {
  size_t len = 1, vi = 0;  // the final line feed
  for (const LayoutItem& it : layout.items) {
    switch (it.kind) {
      case LayoutItem::Literal: len += it.literal.size(); break;
      case LayoutItem::Slash: len += 1; break;
      default:
        for (int r = 0; r < it.repeat; ++r) {
          if (vi == values.size()) return len;
          const FixedValue& v = values[vi++];
          len += it.kind == LayoutItem::Text ? v.s.size() : static_cast<size_t>(it.w);
        }
    }
  }
  return len;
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

// Writes the record (len bytes including its line feed) at dst.
void format_record(char* dst, const Layout& layout, std::span<const FixedValue> values) {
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
          const FixedValue& v = values[vi++];
          format_field(dst, it, v);
          dst += it.kind == LayoutItem::Text ? v.s.size() : static_cast<size_t>(it.w);
        }
    }
  }
  *dst = '\n';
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
  Trace t("write_fixed");
  size_t len = record_length(layout, values);
  format_record(sink_reserve(out, len), layout, values);
  sink_commit(out, len);
  if (out.line_by_line) sink_flush(out);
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
