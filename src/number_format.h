// Exact number fields: integers in w columns, Fw.d reals and the 24-column real of report lines.
#pragma once
#include <cstdint>

// Iw: right-aligned digits with a leading minus; w asterisks when they do not fit.
void format_int(char* out, int w, int64_t v);

// Fw.d of a 4-byte real, rounded from its exact value with ties to even; a value that rounds
// to zero has no sign; the leading 0 is dropped only when the field would otherwise overflow.
void format_fixed(char* out, int w, int d, float v);

// The 24-column field of an 8-byte real on a report line: 15 significant digits in fixed
// notation for magnitudes in [0.1, 1e15), else 16 in exponent notation; NaN and infinities
// at the left.
constexpr int kReal24 = 24;
void format_real24(char* out, double v);
