#include "number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

void right_align(char* out, int w, const char* s, int len) {
  if (len > w) {
    std::memset(out, '*', static_cast<size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<size_t>(w - len));
  std::memcpy(out + (w - len), s, static_cast<size_t>(len));
}

// Fw.d on the common path: d at most 12 and |v| x 10^d below 2^53. A 4-byte real has 24
// significant bits and 10^d = 2^d x 5^d with 5^12 below 2^28, so the product is exact in an
// 8-byte real, and so is its split into whole and fraction: the rounding half to even is
// then exact. False when the value is off that path.
bool format_fixed_exact(char* out, int w, int d, float v) {
  static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  if (d > 12) return false;
  double x = std::fabs(static_cast<double>(v)) * kScale[d];
  if (!(x < 0x1p53)) return false;  // NaN and the infinities too
  uint64_t q = static_cast<uint64_t>(static_cast<int64_t>(x));
  double rest = x - static_cast<double>(static_cast<int64_t>(q));
  if (rest > 0.5 || (rest == 0.5 && (q & 1) != 0)) ++q;
  const bool negative = q != 0 && std::signbit(v);  // a value that rounds to zero has no sign
  // The digits from the last decimal leftwards: d decimals, then the whole part, if any.
  char digits[32];
  int nd = 0;
  for (; nd < d || q != 0; q /= 10) digits[nd++] = static_cast<char>('0' + q % 10);
  int len = (negative ? 1 : 0) + nd + 1;
  bool zero_whole = nd == d;
  if (zero_whole && len + 1 <= w) ++len;  // a leading 0 where it has a column
  if (len > w) {
    for (int i = 0; i < w; ++i) out[i] = '*';
    return true;
  }
  char* p = out + w;
  for (int i = 0; i < d; ++i) *--p = digits[i];
  *--p = '.';
  for (int i = d; i < nd; ++i) *--p = digits[i];
  if (zero_whole && p - out > (negative ? 1 : 0)) *--p = '0';
  if (negative) *--p = '-';
  while (p > out) *--p = ' ';
  return true;
}

}  // namespace

void format_int(char* out, int w, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  right_align(out, w, buf, static_cast<int>(r.ptr - buf));
}

void format_fixed(char* out, int w, int d, float v) {
  if (format_fixed_exact(out, w, d, v)) return;
  if (std::isnan(v)) return right_align(out, w, "NaN", 3);
  if (std::isinf(v)) return v > 0 ? right_align(out, w, "Inf", 3) : right_align(out, w, "-Inf", 4);
  // A 4-byte real has at most 39 integer digits: with a sign, a point and the d decimals,
  // each of the three texts below fits in `room`; only very many decimals need the heap.
  const size_t room = static_cast<size_t>(d) + 48;
  char local[3 * 128];
  std::vector<char> heap;
  char* digits = local;
  if (room > 128) {
    heap.resize(3 * room);
    digits = heap.data();
  }
  char* tmp = digits + room;
  char* text = tmp + room;
  // digits holds the rounded magnitude as decimal digits, the last d of them the decimals.
  // Exact and ties-to-even for any value; slower, so only for what the common path leaves.
  auto r = std::to_chars(tmp, tmp + room, std::fabs(static_cast<double>(v)), std::chars_format::fixed, d);
  if (r.ec != std::errc()) return right_align(out, w, "", w + 1);
  int nd = 0;
  bool zero = true;
  for (char* p = tmp; p < r.ptr; ++p) {
    if (*p == '.') continue;
    if (*p != '0') zero = false;
    if (nd == 0 && *p == '0' && p + 1 < r.ptr && p[1] != '.') continue;  // leading zeros
    digits[nd++] = *p;
  }
  // Split into the integer part (possibly empty, meaning 0) and exactly d decimals.
  int len = 0;
  if (!zero && std::signbit(v)) text[len++] = '-';
  int int_digits = nd - d;
  bool int_is_zero = int_digits <= 0 || (int_digits == 1 && digits[0] == '0');
  if (int_is_zero) {
    // A leading 0 only when there is a column for it.
    int need = len + 1 + d;
    if (need + 1 <= w) text[len++] = '0';
  } else {
    std::memcpy(text + len, digits, static_cast<size_t>(int_digits));
    len += int_digits;
  }
  text[len++] = '.';
  int frac_from = int_digits < 0 ? 0 : int_digits;
  for (int i = 0; i < -int_digits; ++i) text[len++] = '0';
  std::memcpy(text + len, digits + frac_from, static_cast<size_t>(nd - frac_from));
  len += nd - frac_from;
  right_align(out, w, text, len);
}

void format_real24(char* out, double v) {
  std::memset(out, ' ', kReal24);
  if (std::isnan(v)) return (void)std::memcpy(out, " NaN", 4);
  if (std::isinf(v)) {
    if (v > 0) return (void)std::memcpy(out, " Infinity", 9);
    return (void)std::memcpy(out, " -Infinity", 10);
  }
  if (v == 0) v = 0;  // no sign on zero
  char buf[64];
  // Rounded to 15 significant digits, the magnitude decides the notation.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
  int exp10 = 0;
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, r.ptr, exp10);
  if (v != 0 && exp10 >= -1 && exp10 <= 14) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 14 - exp10);
    if (exp10 == 14) *r.ptr++ = '.';  // fifteen integer digits keep their decimal point
    right_align(out, 19, buf, static_cast<int>(r.ptr - buf));
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 15);
  char* ep = static_cast<char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
  int x = 0;
  std::from_chars(ep[1] == '+' ? ep + 2 : ep + 1, r.ptr, x);
  char text[40];
  int len = static_cast<int>(ep - buf);
  std::memcpy(text, buf, static_cast<size_t>(len));
  text[len++] = 'E';
  text[len++] = x < 0 ? '-' : '+';
  int ax = x < 0 ? -x : x;
  text[len++] = static_cast<char>('0' + ax / 100);
  text[len++] = static_cast<char>('0' + ax / 10 % 10);
  text[len++] = static_cast<char>('0' + ax % 10);
  right_align(out, kReal24, text, len);
}
