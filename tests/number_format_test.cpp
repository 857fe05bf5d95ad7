// Number fields: Iw, Fw.d of a 4-byte real and the 24-column real of report lines.
#include "number_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kGuard = '#';

// Formats into a guarded buffer and checks that exactly the field's columns were written.
std::string fixed(int w, int d, float v) {
  // The buffer holds the w field columns plus 8 guard columns, so any write past the field changes
  // a guard character.
  std::string buf(static_cast<size_t>(w) + 8, kGuard);
  format_fixed(buf.data(), w, d, v);
  // Because the check runs inside the helper, every formatted case is also an overrun test, and
  // the caller only compares the first w columns.
  EXPECT_EQ(buf.substr(static_cast<size_t>(w)), std::string(8, kGuard)) << "F" << w << "." << d << " wrote past its field";
  return buf.substr(0, static_cast<size_t>(w));
}

// Does the same guarded formatting for an Iw field: w columns, then 8 guard columns that must come
// back unchanged.
std::string int_field(int w, int64_t v) {
  std::string buf(static_cast<size_t>(w) + 8, kGuard);
  format_int(buf.data(), w, v);
  EXPECT_EQ(buf.substr(static_cast<size_t>(w)), std::string(8, kGuard)) << "I" << w << " wrote past its field";
  return buf.substr(0, static_cast<size_t>(w));
}

// The real field has the fixed width kReal24, so this guarded check needs no width argument.
std::string real24(double v) {
  std::string buf(kReal24 + 8, kGuard);
  format_real24(buf.data(), v);
  EXPECT_EQ(buf.substr(kReal24), std::string(8, kGuard)) << "the real field wrote past its 24 columns";
  return buf.substr(0, kReal24);
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// ---------------------------------------------------------------------------------------
// Fw.d

struct FixedCase {
  // w is the field width and d the number of decimals; want is the exact text of all w columns.
  int w, d;
  float v;
  std::string want;
};

// Each case is formatted through the guarded helper, so overflow to asterisks, sign handling and
// leading-zero dropping are checked for exact column content.
TEST(NumberFormatFixed, HardCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<FixedCase> cases = {
      // Contributions: sums of powers of one half, so ties are common and go to the even digit.
      {8, 5, 0.0f, " 0.00000"},
      {8, 5, 0.5f, " 0.50000"},
      {8, 5, 1.0f, " 1.00000"},
      {8, 5, 0.75f, " 0.75000"},
      {8, 5, 0.015625f, " 0.01562"},   // 1/64, tie, 2 is even
      {8, 5, 0.046875f, " 0.04688"},   // 3/64, tie, 7 goes up
      {8, 5, 0.0078125f, " 0.00781"},  // 1/128: below the half
      {8, 5, 0.00390625f, " 0.00391"}, // 1/256: above the half
      {7, 4, 0.25f, " 0.2500"},
      {7, 4, 0.03125f, " 0.0312"},     // 1/32
      {7, 4, 0.09375f, " 0.0938"},     // 3/32
      {7, 4, 0.15625f, " 0.1562"},     // 5/32
      {7, 4, 0.21875f, " 0.2188"},     // 7/32
      {7, 4, -0.5f, "-0.5000"},
      {7, 4, 15.5f, "15.5000"},
      {7, 4, -9.5f, "-9.5000"},
      // Rounding from the exact binary value, not from a short decimal spelling.
      {7, 4, 0.00005f, " 0.0000"},     // 4.99999987e-5
      {7, 4, 0.00015f, " 0.0002"},     // 1.50000007e-4
      {7, 4, 0.00025f, " 0.0003"},     // 2.50000012e-4, not a tie
      {7, 4, 0.99995f, " 0.9999"},     // 0.99994999...
      {7, 4, 0.99996f, " 1.0000"},
      {7, 4, 9.99995f, "10.0000"},     // 9.99995041, carries into a second integer digit
      {7, 4, 99.99995f, "99.9999"},    // 99.9999466
      {7, 4, 99.99996f, "*******"},    // rounds to 100.0000: eight columns
      {8, 5, 123.456f, "********"},
      {9, 5, 123.456f, "123.45600"},
      // A value that rounds to zero has no sign.
      {7, 4, -0.0f, " 0.0000"},
      {7, 4, -0.00004f, " 0.0000"},
      {7, 4, -0.00005f, " 0.0000"},
      {7, 4, -0.00006f, "-0.0001"},
      {8, 5, -1e-30f, " 0.00000"},
      {8, 5, -std::numeric_limits<float>::denorm_min(), " 0.00000"},
      {6, 4, -0.00001f, "0.0000"},
      // The leading 0 goes only when the field would overflow with it.
      {6, 4, 0.5f, "0.5000"},
      {5, 4, 0.5f, ".5000"},
      {5, 4, 0.0f, ".0000"},
      {5, 4, -0.0f, ".0000"},
      {6, 4, -0.5f, "-.5000"},
      {5, 4, -0.5f, "*****"},
      {4, 4, 0.5f, "****"},
      {5, 4, 1.0f, "*****"},
      {7, 4, 0.99996f, " 1.0000"},
      {6, 4, 0.99996f, "1.0000"},
      {5, 4, 0.99996f, "*****"},       // 1.0000 has no zero to drop
      // Asterisks.
      {7, 4, 1000.0f, "*******"},
      {7, 4, -10.0f, "*******"},
      {8, 4, -10.0f, "-10.0000"},
      // Not-a-number and the infinities, right-aligned.
      {7, 4, nan, "    NaN"},
      {8, 5, -nan, "     NaN"},
      {7, 4, inf, "    Inf"},
      {7, 4, -inf, "   -Inf"},
      {8, 5, -inf, "    -Inf"},
      // Wide fields, many decimals and large values.
      {20, 12, 0.1f, "      0.100000001490"},
      {20, 12, 1.0f / 3.0f, "      0.333333343267"},
      {20, 12, -2.0f / 3.0f, "     -0.666666686535"},
      {12, 10, 0.03125f, "0.0312500000"},
      {11, 10, 0.03125f, ".0312500000"},
      {14, 11, 0.00048828125f, " 0.00048828125"},  // 2^-11 whole
      {16, 12, 0.0001220703125f, "  0.000122070312"},  // 2^-13: tie at the 12th decimal, even
      {16, 12, 0.0003662109375f, "  0.000366210938"},  // 3 * 2^-13: tie, odd goes up
      {16, 12, -0.0000000000001f, "  0.000000000000"},
      {30, 2, 1e20f, "      100000002004087734272.00"},
      {20, 2, 1099511627776.0f, "    1099511627776.00"},   // 2^40
      {14, 1, 1e10f, " 10000000000.0"},
      {12, 1, 1e10f, "************"},
      {13, 1, 1e10f, "10000000000.0"},
      {45, 1, std::numeric_limits<float>::max(), "    340282346638528859811704183484516925440.0"},
      {42, 1, -std::numeric_limits<float>::max(), "-340282346638528859811704183484516925440.0"},
      {41, 1, -std::numeric_limits<float>::max(), std::string(41, '*')},
      {16, 3, 17179869184.0f, " 17179869184.000"},  // 2^34
      {15, 3, 17179869184.0f, "17179869184.000"},
      {14, 3, 17179869184.0f, "**************"},
      {16, 3, 34359738368.0f, " 34359738368.000"},  // 2^35
      {25, 9, 1099511562240.0f, "  1099511562240.000000000"},  // 2^40 - 2^16: every significand bit set
      {25, 9, -68719472640.0f, "   -68719472640.000000000"},  // 2^36 - 2^12
      // More decimals than a short text holds: the field is written, not filled with asterisks.
      {500, 420, 1.0f, std::string(78, ' ') + "1." + std::string(420, '0')},
      {500, 460, -0.5f, std::string(37, ' ') + "-0.5" + std::string(459, '0')},
      {462, 460, 0.5f, "0.5" + std::string(459, '0')},
      {461, 460, 0.5f, ".5" + std::string(459, '0')},
      {460, 460 - 1, 0.5f, ".5" + std::string(458, '0')},
      {470, 420, 1e38f, std::string(11, ' ') + "99999996802856924650656260769173209088." + std::string(420, '0')},
      {6, 0, 2.5f, "    2."},
      {6, 0, 3.5f, "    4."},
      {6, 0, -0.4f, "    0."},
      {2, 0, 0.4f, "0."},
      {1, 0, 0.4f, "."},
  };
  // SCOPED_TRACE labels a failing case with its Fw.d spec and input value, because many cases
  // share the same want text.
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "F" << c.w << "." << c.d << " of " << c.v);
    EXPECT_EQ(fixed(c.w, c.d, c.v), c.want);
  }
}

// An independent exact reference: the float's value written out in decimal digits with
// arbitrary-length arithmetic, rounded on the digit string, then laid out by the field rules.
class ExactFloat {
 public:
  // Splits the IEEE single into sign, 8-bit biased exponent and 23-bit fraction, and rewrites the
  // value as an integer mant times 2^exp2. For example, 0.5f has biased 126, so mant is 0x800000
  // and exp2 is -24.
  explicit ExactFloat(float v) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    negative_ = (bits >> 31) != 0;
    uint32_t biased = (bits >> 23) & 0xFF;
    uint32_t mant = bits & 0x7FFFFF;
    int exp2;  // value = mant * 2^exp2
    // Subnormals and zero have no implicit leading bit and use the smallest exponent, so exp2 is
    // fixed at -149.
    if (biased == 0) {
      exp2 = -149;
    } else {
      mant |= 0x800000;
      // A normal value gets the implicit 24th bit. 150 is the bias of 127 plus the 23 fraction
      // bits, because mant is read as an integer.
      exp2 = static_cast<int>(biased) - 150;
    }
    // Stores arbitrary-length digits so the exact value is never rounded. Keeping the least
    // significant digit first lets carries append at the back.
    std::vector<int> big;  // little-endian decimal digits
    for (uint32_t m = mant; m > 0; m /= 10) big.push_back(static_cast<int>(m % 10));
    // A zero mantissa (±0.0f) yields no digits from the loop, so a single 0 is stored to keep the
    // later steps working.
    if (big.empty()) big.push_back(0);
    // mant * 2^-k == mant * 5^k / 10^k
    int factor = exp2 >= 0 ? 2 : 5;
    // Multiplies the digit string |exp2| times by 2 for a positive exponent, or by 5 for a
    // negative one. With 5, the result is read as an integer scaled by 10^-|exp2|.
    for (int i = 0; i < std::abs(exp2); ++i) {
      int carry = 0;
      for (int& g : big) {
        int x = g * factor + carry;
        g = x % 10;
        carry = x / 10;
      }
      // A multiplication can carry past the top digit. The carry is split into digits and appended
      // so the number grows as needed.
      while (carry > 0) {
        big.push_back(carry % 10);
        carry /= 10;
      }
    }
    // A negative exponent leaves exactly -exp2 digits after the decimal point. The padding that
    // follows ensures at least one digit stands before the point.
    int frac_len = exp2 < 0 ? -exp2 : 0;
    while (static_cast<int>(big.size()) <= frac_len) big.push_back(0);
    // Reverses the digits into most-significant-first text, so digits_ reads as the plain decimal
    // expansion.
    for (auto it = big.rbegin(); it != big.rend(); ++it) digits_ += static_cast<char>('0' + *it);
    // point_ is always at least 1 because of the padding, so there is always an integer digit. For
    // example, 0.5 gives digits "05…" with point_ 1.
    point_ = static_cast<int>(digits_.size()) - frac_len;  // digits before the decimal point
  }

  // The Fw.d field as the rules lay it out.
  std::string field(int w, int d) const {
    // frac holds every exact fractional digit, which can be up to 149 digits for a subnormal.
    std::string frac = digits_.substr(static_cast<size_t>(point_));
    // kept is the integer digits plus the first d decimals. It is later padded with zeros when the
    // value has fewer than d decimals.
    std::string kept = digits_.substr(0, static_cast<size_t>(point_)) + frac.substr(0, std::min<size_t>(frac.size(), static_cast<size_t>(d)));
    while (static_cast<int>(kept.size()) < point_ + d) kept += '0';
    // rest holds the dropped digits. Only these decide the rounding, so rounding always works from
    // the exact expansion.
    std::string rest = static_cast<int>(frac.size()) > d ? frac.substr(static_cast<size_t>(d)) : "";
    bool up = false;
    // The rule is round half to even. A first dropped digit above 5 rounds up. A 5 followed by any
    // nonzero digit also rounds up. An exact tie rounds up only when the last kept digit is odd.
    // Example: 3/64 at d=5 keeps "004687" with rest "5000…", so 7 is odd and the result becomes
    // "004688".
    if (!rest.empty()) {
      if (rest[0] > '5') {
        up = true;
      } else if (rest[0] == '5') {
        bool beyond = rest.find_first_not_of('0', 1) != std::string::npos;
        // kept.back() always exists because point_ is at least 1, even when d is 0.
        up = beyond || ((kept.back() - '0') % 2 == 1);
      }
    }
    // Propagates the increment through trailing nines. For example, 0.99996 at d=4 keeps "09999",
    // which becomes "10000".
    if (up) {
      int i = static_cast<int>(kept.size()) - 1;
      while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
      // A carry out of every digit prepends a 1. This only happens when the integer part was all
      // nines.
      if (i < 0)
        kept.insert(kept.begin(), '1');
      else
        ++kept[static_cast<size_t>(i)];
    }
    // The split is counted from the right by d, because a carry may have lengthened the integer
    // part.
    std::string ip = kept.substr(0, kept.size() - static_cast<size_t>(d));
    std::string dp = kept.substr(kept.size() - static_cast<size_t>(d));
    size_t nz = ip.find_first_not_of('0');
    // Leading zeros are stripped, so ip is empty exactly when the rounded integer part is zero.
    ip = nz == std::string::npos ? "" : ip.substr(nz);
    // A value that rounds to all zeros is treated as zero, so -0.00004 at d=4 prints without a
    // minus sign.
    bool zero = ip.empty() && dp.find_first_not_of('0') == std::string::npos;
    std::string sign = negative_ && !zero ? "-" : "";
    std::string text = sign + (ip.empty() ? "0" : ip) + "." + dp;
    // The leading 0 is dropped only when the text is too wide with it. For example, -0.5 as F6.4
    // gives "-0.5000" at 7 columns, which becomes "-.5000".
    if (ip.empty() && static_cast<int>(text.size()) > w) text = sign + "." + dp;
    // If the text is still wider than w after that, the whole field becomes w asterisks.
    if (static_cast<int>(text.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return blanks(w - static_cast<int>(text.size())) + text;
  }

 private:
  // Holds the sign bit as read, so it is true for -0.0f. The zero test in field() removes the sign
  // when printing.
  bool negative_;
  // Holds the exact decimal digits with no leading zeros beyond the padding; point_ counts how
  // many of them come before the point.
  std::string digits_;
  int point_;
};

// These checks guard the reference itself, so a mismatch in the random test can be blamed on
// format_fixed rather than on ExactFloat.
TEST(NumberFormatFixed, ReferenceAgreesOnKnownValues) {
  // The reference itself, on values whose fields are beyond doubt.
  EXPECT_EQ(ExactFloat(0.046875f).field(8, 5), " 0.04688");
  EXPECT_EQ(ExactFloat(0.015625f).field(8, 5), " 0.01562");
  EXPECT_EQ(ExactFloat(-0.5f).field(6, 4), "-.5000");
  EXPECT_EQ(ExactFloat(1e20f).field(30, 2), "      100000002004087734272.00");
  EXPECT_EQ(ExactFloat(-0.00001f).field(8, 4), "  0.0000");
}

// Compares format_fixed with the exact reference over thousands of generated floats for each field
// shape. The shapes include d=0, fields narrower than the value, and fields with many decimals.
TEST(NumberFormatFixed, MatchesExactDecimalExpansionOfRandomFloats) {
  struct Shape {
    int w, d;
  };
  const std::vector<Shape> shapes = {{7, 4}, {8, 5}, {6, 2}, {5, 4}, {10, 3}, {12, 9},
                                     {13, 10}, {20, 12}, {25, 9}, {30, 2}, {45, 30}, {6, 0}};
  // The fixed seed makes every run draw the same values, so a reported mismatch can be reproduced.
  std::mt19937 rng(20240611);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  // Counts every mismatch across all shapes, but only the first 20 are reported in detail, which
  // keeps the output short.
  int mismatches = 0;
  for (const Shape& s : shapes) {
    std::vector<float> values;
    // Each iteration adds six values: a grid value, a dyadic value, a wide value, and a midpoint
    // with its two float neighbours.
    for (int i = 0; i < 800; ++i) {
      // A 24-bit integer divided by 2^24 is exact in a float, so these values test rounding
      // without any conversion error.
      values.push_back(static_cast<float>(rng() & 0xFFFFFF) / 16777216.0f);  // [0, 1) on the 2^-24 grid
      int j = 1 + static_cast<int>(rng() % 20);                             // dyadic: ties galore
      // Produces k/2^j with k from 0 to 2^j, so 1.0 is included. Such short binary fractions often
      // end exactly on a decimal tie.
      values.push_back(std::ldexp(static_cast<float>(rng() % ((1u << j) + 1)), -j));
      // The bound is 10^(w-d-1), so values reach the width limit. For F7.4 it is 100, which covers
      // values near the 99.9999 overflow edge.
      double top = std::pow(10.0, std::max(1, s.w - s.d - 1));
      float wide = static_cast<float>(uniform(0, top));
      values.push_back(rng() & 1 ? -wide : wide);
      // Next to a decimal midpoint of the field's last digit.
      double step = std::pow(10.0, -s.d);
      // Picks a random point halfway between two neighbouring d-decimal values. For d=4,
      // floor(u·10^4)+0.5 gives k.5·10^-4.
      double mid = (std::floor(uniform(0, 1.0 / step)) + 0.5) * step;
      // Converting to float usually lands just off the decimal midpoint. The float itself and its
      // neighbours above and below then test both sides of the tie.
      float m = static_cast<float>(mid);
      values.push_back(m);
      values.push_back(std::nextafter(m, 2.0f));
      values.push_back(std::nextafter(m, -1.0f));
    }
    for (int i = 0; i < 500; ++i) {  // a full significand at magnitudes from 2^-30 to 2^45
      // Setting bit 23 gives a full 24-bit significand. The exponent drawn in [-54, 21] then
      // spreads the values over about 75 binades.
      float mant = static_cast<float>((rng() & 0x7FFFFF) | 0x800000);
      values.push_back(std::ldexp(mant, static_cast<int>(rng() % 76) - 54) * (rng() & 1 ? -1.0f : 1.0f));
    }
    for (int i = 0; i < 200; ++i) {  // any finite float, any sign
      float any;
      // Random bit patterns are redrawn until finite, rejecting NaN and the infinities. Subnormals
      // and huge values stay in, so most of these fill F-fields with asterisks.
      do any = std::bit_cast<float>(static_cast<uint32_t>(rng()));
      while (!std::isfinite(any));
      values.push_back(any);
    }
    for (float v : values) {
      std::string want = ExactFloat(v).field(s.w, s.d);
      std::string got = fixed(s.w, s.d, v);
      // The counter is incremented before the limit test, so the final check sees the total even
      // when reports were suppressed.
      if (got != want && ++mismatches <= 20)
        ADD_FAILURE() << "F" << s.w << "." << s.d << " of " << std::hexfloat << v << std::defaultfloat << " ("
                      << v << "): got \"" << got << "\", want \"" << want << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------------------
// Iw

TEST(NumberFormatInt, Fields) {
  // v is a 64-bit integer so the cases can reach the limits of int32, int64 and int16 in the same
  // table.
  struct Case {
    int w;
    int64_t v;
    std::string want;
  };
  // The cases show that a minus sign takes a column, and that a value too wide for w becomes w
  // asterisks. For example, -12345 needs 6 columns, so I5 gives "*****".
  const std::vector<Case> cases = {
      {5, 0, "    0"},
      {5, 2015, " 2015"},
      {5, 12345, "12345"},
      {5, -2015, "-2015"},
      {5, -12345, "*****"},
      {5, 123456, "*****"},
      {6, 2, "     2"},
      {8, 99999999, "99999999"},
      {8, 123456789, "********"},
      {8, -9999999, "-9999999"},
      {8, -10000000, "********"},
      {10, 9999999999, "9999999999"},
      {10, 10000000000, "**********"},
      {1, 0, "0"},
      {1, 7, "7"},
      {1, -1, "*"},
      {12, std::numeric_limits<int32_t>::min(), " -2147483648"},
      {12, std::numeric_limits<int32_t>::max(), "  2147483647"},
      {22, std::numeric_limits<int64_t>::max(), "   9223372036854775807"},
      {22, std::numeric_limits<int64_t>::min(), "  -9223372036854775808"},
      {20, std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {19, std::numeric_limits<int64_t>::min(), std::string(19, '*')},
      {10, std::numeric_limits<int64_t>::min(), "**********"},
      {6, int16_t{-32768}, "-32768"},
      {6, int16_t{32767}, " 32767"},
  };
  // The trace names the Iw spec and value, since several cases expect the same asterisk text.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "I" << c.w << " of " << c.v);
    EXPECT_EQ(int_field(c.w, c.v), c.want);
  }
}

// ---------------------------------------------------------------------------------------
// The 24-column real: fixed notation in 19 columns and 5 blanks, or exponent notation.

TEST(NumberFormatReal24, Fields) {
  // The cases cover both layouts. Fixed notation has 15 significant digits in 19 columns and 5
  // trailing blanks. Exponent notation applies below 0.1 and from 1e15 upward, after rounding to
  // 15 digits.
  struct Case {
    double v;
    std::string want;
  };
  // The infinities and NaN are written as right-padded words, not right-aligned like the Fw.d
  // field.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {45.5, "   45.5000000000000     "},
      {0.5, "  0.500000000000000     "},
      {100, "   100.000000000000     "},
      {-45.5, "  -45.5000000000000     "},
      {-0.5, " -0.500000000000000     "},
      {75, "   75.0000000000000     "},
      {50, "   50.0000000000000     "},
      {1.0 / 3.0, "  0.333333333333333     "},
      {2.0 / 3.0, "  0.666666666666667     "},
      {0.1, "  0.100000000000000     "},
      {std::nextafter(0.1, 0.0), "  0.100000000000000     "},  // rounds up to 0.1 at 15 digits
      {0.09999999999999, "  9.999999999999000E-002"},          // stays below 0.1
      {0.0625, "  6.250000000000000E-002"},
      {1e-5, "  1.000000000000000E-005"},
      {-1e-5, " -1.000000000000000E-005"},
      {0, "  0.000000000000000E+000"},
      {-0.0, "  0.000000000000000E+000"},
      {std::nextafter(1.0, 0.0), "   1.00000000000000     "},
      {std::nextafter(10.0, 0.0), "   10.0000000000000     "},
      {999999999999999.0, "   999999999999999.     "},  // fifteen integer digits keep the point
      {-999999999999999.0, "  -999999999999999.     "},
      {123456789012345.67, "   123456789012346.     "},
      {999999999999999.5, "  9.999999999999995E+014"},  // 15 digits round it to 1e15
      {1e15, "  1.000000000000000E+015"},
      {-1e15, " -1.000000000000000E+015"},
      {1e20, "  1.000000000000000E+020"},
      {1e100, "  1.000000000000000E+100"},
      {-1e-100, " -1.000000000000000E-100"},
      {1.7976931348623157e308, "  1.797693134862316E+308"},
      {2.2250738585072014e-308, "  2.225073858507201E-308"},
      {std::numeric_limits<double>::quiet_NaN(), " NaN" + blanks(20)},
      {inf, " Infinity" + blanks(15)},
      {-inf, " -Infinity" + blanks(14)},
  };
  for (const Case& c : cases) {
    // The trace prints the double itself, because the cases have no other label.
    SCOPED_TRACE(c.v);
    EXPECT_EQ(real24(c.v), c.want);
  }
}

// Checks that a NaN produced at run time is printed the same as quiet_NaN.
TEST(NumberFormatReal24, ZeroOverZeroIsNaN) {
  // volatile stops the compiler from folding zero·100/zero at compile time, so the division runs
  // and yields a NaN.
  volatile double zero = 0;
  EXPECT_EQ(real24(zero * 100 / zero), " NaN" + blanks(20));
}

}  // namespace
