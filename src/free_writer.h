// Free-format report lines on standard output: at most 80 columns, numbers in fixed fields.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "text_file.h"

enum class FreeKind : uint8_t { Text, I4, I8, R8 };

struct FreeItem {
  FreeKind kind;
  std::string_view text;
  int64_t i = 0;
  double r = 0;
};

inline FreeItem free_text(std::string_view t) { return {FreeKind::Text, t, 0, 0}; }
// A count written in the 12 columns of a 4-byte integer (wider counts that fit them too).
inline FreeItem free_i4(int64_t v) { return {FreeKind::I4, {}, v, 0}; }
inline FreeItem free_i8(int64_t v) { return {FreeKind::I8, {}, v, 0}; }
inline FreeItem free_r8(double v) { return {FreeKind::R8, {}, 0, v}; }

// One free-format line (more when a field wraps): any number of items, texts of any length.
void write_free(Sink& out, std::span<const FreeItem> items);
inline void write_free(Sink& out, std::initializer_list<FreeItem> items) {
  write_free(out, std::span<const FreeItem>(items.begin(), items.size()));
}
