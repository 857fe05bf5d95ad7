// Fixed-layout records from arbitrary layout texts and values. Input: two bytes giving the
// layout's length, a byte of sink settings, the layout text, then the values (a kind byte
// each, then its bytes). A layout that parses is written to a sink and into a text buffer,
// and the record is checked field by field against what the layout says.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixed_writer.h"
#include "fuzz_support.h"
#include "stop.h"
#include "text_file.h"

namespace {

constexpr size_t kMaxValues = 64;
constexpr size_t kMaxRecord = size_t{1} << 16;  // longer records are not written: time and memory per input stay small
constexpr size_t kMaxBufferValues = 32;

std::string right_aligned(std::string_view s, size_t w) {
  if (s.size() > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + std::string(s);
}

// Fw.d of v by the C library's exact conversion; empty when the field is too wide for it.
std::string expected_real(int w, int d, float v) {
  size_t width = static_cast<size_t>(w);
  if (std::isnan(v)) return right_aligned("NaN", width);
  if (std::isinf(v)) return right_aligned(v > 0 ? "Inf" : "-Inf", width);
  if (w > 1000) return {};
  char buf[1100];
  int n = std::snprintf(buf, sizeof buf, "%#.*f", d, std::fabs(static_cast<double>(v)));
  std::string digits(buf, static_cast<size_t>(n));
  bool zero = digits.find_first_not_of("0.") == std::string::npos;
  std::string text = (!zero && std::signbit(v)) ? "-" : "";
  if (digits[0] == '0' && text.size() + digits.size() > width) digits.erase(0, 1);  // the 0 goes first
  return right_aligned(text + digits, width);
}

std::string expected_field(const LayoutItem& it, const FixedValue& v) {
  size_t w = static_cast<size_t>(it.w);
  switch (it.kind) {
    case LayoutItem::Int:
      if (v.kind == FixedValue::Int) return right_aligned(std::to_string(v.i), w);
      break;
    case LayoutItem::Real:
      if (v.kind == FixedValue::Real) return expected_real(it.w, it.d, v.f);
      break;
    case LayoutItem::Text:
      if (v.kind == FixedValue::Text) return std::string(v.s);
      break;
    case LayoutItem::TextW:
      if (v.kind == FixedValue::Text) return v.s.size() >= w ? std::string(v.s.substr(0, w)) : right_aligned(v.s, w);
      break;
    default: break;
  }
  return std::string(w, '*');  // a value of another kind than its field
}

// Walks the layout as the rules say: the record's length with its final line feed. With a
// record, also checks every literal, line end and field in it.
size_t walk(const Layout& layout, const std::vector<FixedValue>& values, const std::string* rec,
            std::string_view text) {
  size_t pos = 0, vi = 0;
  auto check = [&](std::string_view want, const char* what) {
    if (rec != nullptr && rec->compare(pos, want.size(), want) != 0) fault(what, text);
    pos += want.size();
  };
  for (const LayoutItem& it : layout.items) {
    if (it.kind == LayoutItem::Literal) {
      check(it.literal, "a literal written otherwise");
    } else if (it.kind == LayoutItem::Slash) {
      check("\n", "a slash that ends no line");
    } else {
      for (int r = 0; r < it.repeat; ++r) {
        if (vi == values.size()) goto done;  // the record ends at the first field without a value
        const FixedValue& v = values[vi++];
        if (rec == nullptr) {
          pos += it.kind == LayoutItem::Text ? (v.kind == FixedValue::Text ? v.s.size() : 0) : static_cast<size_t>(it.w);
          continue;
        }
        std::string want = expected_field(it, v);
        if (want.empty() && it.kind == LayoutItem::Real) {
          // A field too wide to work out: w columns all the same, asterisks or a number.
          pos += static_cast<size_t>(it.w);
          continue;
        }
        check(want, "a field written otherwise");
      }
    }
    if (pos > kMaxRecord) return pos;
  }
done:
  check("\n", "a record without its final line feed");
  return pos;
}

// write_fixed into a text buffer takes a list of a size fixed where it is written.
using BufferWriter = void (*)(TextBuffer&, const Layout&, const FixedValue*);
template <size_t... I>
void to_buffer(TextBuffer& b, const Layout& L, const FixedValue* v, std::index_sequence<I...>) {
  write_fixed(b, L, {v[I]...});
}
template <size_t N>
void to_buffer_n(TextBuffer& b, const Layout& L, const FixedValue* v) {
  to_buffer(b, L, v, std::make_index_sequence<N>{});
}
template <size_t... N>
constexpr std::array<BufferWriter, sizeof...(N)> buffer_writers(std::index_sequence<N...>) {
  return {&to_buffer_n<N>...};
}
constexpr auto kBufferWriters = buffer_writers(std::make_index_sequence<kMaxBufferValues + 1>{});

struct Input {
  const uint8_t* data;
  size_t size, p = 0;
  uint8_t byte() { return p < size ? data[p++] : 0; }
  uint64_t bytes(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(byte()) << (8 * i);
    return v;
  }
};

// Everything the sink handed to its memory file since the last call.
std::string take(int fd) {
  off_t n = ::lseek(fd, 0, SEEK_END);
  std::string s(static_cast<size_t>(n), '\0');
  if (n > 0 && ::pread(fd, s.data(), s.size(), 0) != n) std::abort();
  if (::ftruncate(fd, 0) != 0) std::abort();
  ::lseek(fd, 0, SEEK_SET);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int memory_file = memfd_create("records", MFD_CLOEXEC);
  Input in{data, size};
  size_t layout_len = static_cast<size_t>(in.bytes(2));
  uint8_t settings = in.byte();
  if (layout_len > size - in.p) layout_len = size - in.p;
  std::string_view text(reinterpret_cast<const char*>(data) + in.p, layout_len);
  in.p += layout_len;
  Layout layout;
  if (!try_parse_layout(text, layout)) return 0;

  std::vector<std::string> texts;
  texts.reserve(kMaxValues);  // the values point into these texts: no reallocation
  std::vector<FixedValue> values;
  while (in.p < in.size && values.size() < kMaxValues) {
    uint8_t kind = in.byte() % 6;
    switch (kind) {
      case 0: values.push_back(fv_int(static_cast<int16_t>(in.bytes(2)))); break;
      case 1: values.push_back(fv_int(static_cast<int32_t>(in.bytes(4)))); break;
      case 2: values.push_back(fv_int(static_cast<int64_t>(in.bytes(8)))); break;
      case 3: {
        uint32_t bits = static_cast<uint32_t>(in.bytes(4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(fv_real(f));
        break;
      }
      default: {  // a text, or a whole text buffer: the text blank-padded to 128
        bool buffer = kind == 5;
        size_t n = in.byte();
        if (buffer) n %= kTextLen + 1;
        if (n > in.size - in.p) n = in.size - in.p;
        std::string t(reinterpret_cast<const char*>(data) + in.p, n);
        in.p += n;
        if (buffer) t.resize(kTextLen, ' ');
        texts.push_back(std::move(t));
        values.push_back(fv_text(texts.back()));
      }
    }
  }

  size_t len = walk(layout, values, nullptr, text);
  if (len > kMaxRecord) return 0;

  Sink k;
  k.fd = memory_file;
  k.name = "a memory file";
  k.cap = size_t{1} << (settings % 13);  // 1 byte to 4 KiB: records longer than the buffer too
  k.buf = std::make_unique<char[]>(k.cap);
  k.line_by_line = (settings >> 6) == 3;
  write_fixed(k, layout, values);
  // Into an empty sink the record stays whole in its buffer, however short the buffer was;
  // only a sink that hands every record on writes it to the file.
  std::string rec = k.line_by_line ? take(memory_file) : std::string(k.buf.get(), k.len);
  if (rec.size() != len) fault("a record of another length than its layout gives", text);
  walk(layout, values, &rec, text);

  if (values.size() <= kMaxBufferValues) {
    TextBuffer buf;
    std::memset(buf, 'x', kTextLen);
    int status = -1;
    try {
      kBufferWriters[values.size()](buf, layout, values.data());
    } catch (const RunEnd& e) {
      status = e.status;
    }
    size_t chars = len - 1;  // no line feed in a buffer
    if (chars > static_cast<size_t>(kTextLen)) {
      if (status != FAIL_BUFFER_OVERFLOW) fault("a record longer than its buffer that is not failure 66", text);
    } else {
      if (status != -1) fault("a record that fits its buffer failed", text);
      std::string want = rec.substr(0, chars) + std::string(kTextLen - chars, ' ');
      if (std::memcmp(buf, want.data(), kTextLen) != 0) fault("a buffer that is not the record blank-padded", text);
    }
  }
  return 0;
}
