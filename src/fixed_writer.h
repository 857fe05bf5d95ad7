// Fixed-layout records written from a layout text such as (I10,F8.5,500F7.4).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text_file.h"

struct LayoutItem {
  enum Kind : uint8_t { Literal, Slash, Int, Real, Text, TextW } kind;
  int w = 0, d = 0;
  int repeat = 1;
  std::string literal;
  std::string zero;  // the field of the value 0, for Iw and Fw.d: most cells of a result row are 0
};

struct Layout {
  std::vector<LayoutItem> items;
  int fields = 0;  // with repeats counted
};

// Parses a layout text into L; false when the text is malformed (L is then of no use).
bool try_parse_layout(std::string_view text, Layout& L);
// Parses one of the program's own layouts: a malformed one is a fault of the program and aborts it.
Layout parse_layout(std::string_view text);

struct FixedValue {
  enum Kind : uint8_t { Int, Real, Text } kind;
  int64_t i = 0;
  float f = 0;
  std::string_view s;
};

inline FixedValue fv_int(int64_t v) { return {FixedValue::Int, v, 0, {}}; }
inline FixedValue fv_real(float v) { return {FixedValue::Real, 0, v, {}}; }
inline FixedValue fv_text(std::string_view t) { return {FixedValue::Text, 0, 0, t}; }
inline FixedValue fv_text(const TextBuffer& t) { return fv_text(std::string_view(t, kTextLen)); }

// One record: the layout's items in order until a field finds no value left; each / starts
// a new line and the record ends with a line feed. Standard output is flushed after it.
void write_fixed(Sink& out, const Layout& layout, std::span<const FixedValue> values);
void write_fixed(Sink& out, const Layout& layout, std::initializer_list<FixedValue> values);
// The same for a result row: the identifier, then the cells of one row of a result matrix,
// as if each were passed as a value (Fw.d takes the reals, Iw the integers).
void write_fixed(Sink& out, const Layout& layout, int64_t id, std::span<const float> cells);
void write_fixed(Sink& out, const Layout& layout, int64_t id, std::span<const int16_t> cells);

// The record of a layout without / into a text buffer, blank-padded; a record longer than
// the buffer is a fatal failure.
void write_fixed(TextBuffer& buf, const Layout& layout, std::initializer_list<FixedValue> values);
