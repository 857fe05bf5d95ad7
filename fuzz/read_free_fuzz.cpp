// Free-format requests on arbitrary bytes. The first bytes choose the requests (how many,
// their items, whether they handle the end of input) and the source; the rest is the text.
// The same requests on the same text must give the same values, end the same way and leave
// the source on the same line whether the text lies whole in memory, in a file opened by
// name, or comes through a pipe into a buffer of a few bytes; a request either returns or
// fails with one of the reader's statuses. An integer item may be one that a data record
// needs, which fails when left without a value.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "free_reader.h"
#include "fuzz_support.h"
#include "stop.h"
#include "text_file.h"

namespace {

constexpr int kMaxItems = 5;

struct Request {
  int count = 0;
  bool handle_end = false;
  ItemKind kinds[kMaxItems] = {};
  bool must[kMaxItems] = {};  // a data record's item, that must be given a value
};

// The places the items are read into; they keep their values from one request to the next.
struct Places {
  int16_t i2[kMaxItems];
  int32_t i4[kMaxItems];
  int64_t i8[kMaxItems];
  TextBuffer text[kMaxItems];
};

// How a request ended: returned false, returned true (end of input), or a run status.
constexpr int kReturned = -1;
constexpr int kMetEnd = -2;

struct Outcome {
  std::vector<int> ends;
  std::vector<Places> after;    // the places after each request
  std::vector<uint64_t> lines;  // the line of the source's position after each request
};

bool request(Source& s, const Item* it, int n, bool handle_end) {
  switch (n) {
    case 0: return read_free(s, {}, handle_end);
    case 1: return read_free(s, {it[0]}, handle_end);
    case 2: return read_free(s, {it[0], it[1]}, handle_end);
    case 3: return read_free(s, {it[0], it[1], it[2]}, handle_end);
    case 4: return read_free(s, {it[0], it[1], it[2], it[3]}, handle_end);
    default: return read_free(s, {it[0], it[1], it[2], it[3], it[4]}, handle_end);
  }
}

Outcome read_all(Source& s, const std::vector<Request>& requests) {
  Outcome o;
  Places p;
  for (int i = 0; i < kMaxItems; ++i) {
    p.i2[i] = 0x5a5a;
    p.i4[i] = 0x5a5a5a5a;
    p.i8[i] = 0x5a5a5a5a5a5a5a5a;
    std::memset(p.text[i], 'x', kTextLen);
  }
  for (const Request& r : requests) {
    Item items[kMaxItems] = {};
    for (int i = 0; i < r.count; ++i) {
      switch (r.kinds[i]) {
        case ItemKind::I2: items[i] = r.must[i] ? needed(p.i2[i], "birth year") : Item{ItemKind::I2, &p.i2[i]}; break;
        case ItemKind::I4: items[i] = r.must[i] ? needed(p.i4[i], "sire") : item(p.i4[i]); break;
        case ItemKind::I8: items[i] = r.must[i] ? needed(p.i8[i], "identifier", "a hint") : item(p.i8[i]); break;
        case ItemKind::Text: items[i] = item(p.text[i]); break;
      }
    }
    int end;
    try {
      end = request(s, items, r.count, r.handle_end) ? kMetEnd : kReturned;
    } catch (const RunEnd& e) {
      end = e.status;
    }
    if (end == kMetEnd && !r.handle_end) fault("end of input told to a request that does not handle it");
    // A text item: a file name too long for its buffer, a quote still open at the end of
    // input even where the end is handled (a quote for an integer fails at once).
    bool text = false;
    for (int i = 0; i < r.count; ++i) text = text || r.kinds[i] == ItemKind::Text;
    if (end >= 0 && end != FAIL_BAD_VALUE && end != FAIL_OUT_OF_RANGE &&
        !(end == FAIL_END_OF_INPUT && (!r.handle_end || text)) && !(end == FAIL_BUFFER_OVERFLOW && text))
      fault("a failure status that is not the reader's", std::to_string(end));
    o.ends.push_back(end);
    o.after.push_back(p);
    source_peek(s);  // the line of a position follows once its byte is read (after a CR)
    o.lines.push_back(source_line(s, s.pos));
    if (end >= 0) break;  // a failure ends the run
  }
  return o;
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.ends != b.ends || a.lines != b.lines) return false;
  for (size_t k = 0; k < a.after.size(); ++k)
    if (std::memcmp(a.after[k].i2, b.after[k].i2, sizeof a.after[k].i2) != 0 ||
        std::memcmp(a.after[k].i4, b.after[k].i4, sizeof a.after[k].i4) != 0 ||
        std::memcmp(a.after[k].i8, b.after[k].i8, sizeof a.after[k].i8) != 0 ||
        std::memcmp(a.after[k].text, b.after[k].text, sizeof a.after[k].text) != 0)
      return false;
  return true;
}

// The run's own streams (from init_records) and a private file that the file source opens by name.
struct Workplace {
  Records io;
  TextBuffer file_name;
  std::string path;
  Workplace() {
    init_records(io);
    path = private_dir("ancestry_fuzz_read") + "/input.txt";
    if (path.size() > static_cast<size_t>(kTextLen)) fault("temporary path too long");
    std::memset(file_name, ' ', kTextLen);
    std::memcpy(file_name, path.data(), path.size());
  }
  ~Workplace() {
    ::unlink(path.c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());
  }
};

// The text read from a file opened by name, through the run's own file buffer.
Outcome from_file(Workplace& w, std::string_view text, const std::vector<Request>& requests) {
  put_file(w.path.c_str(), text);
  open_text(w.io, w.file_name, false);
  Outcome o = read_all(w.io.file.in, requests);
  close_text(w.io);  // also after a failure, which leaves the file open
  return o;
}

// The text through a pipe as standard input, into a buffer of only `cap` bytes, so that
// values, line ends and carriage returns fall across refills.
Outcome from_pipe(Workplace& w, std::string_view text, size_t cap, const std::vector<Request>& requests) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fault("no pipe");
  if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) fault("pipe write");
  ::close(fds[1]);
  Source& s = w.io.in;
  s.fd = fds[0];
  s.buf = std::make_unique<char[]>(cap);
  s.cap = cap;
  s.pos = s.end = 0;
  s.eof = false;
  s.mid_record = false;
  s.lines_before = 0;
  s.last_dropped = -1;
  Outcome o = read_all(s, requests);
  ::close(fds[0]);
  s.fd = -1;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workplace w;
  if (size > 60000) return -1;  // the pipe takes the whole text before it is read
  size_t p = 0;
  auto next = [&]() -> uint8_t { return p < size ? data[p++] : 0; };
  uint8_t head = next();
  int nrequests = 1 + (head & 7);
  bool through_file = (head & 8) != 0;
  size_t cap = 2 + static_cast<size_t>(head >> 4) * 3;  // 2 to 47 bytes
  std::vector<Request> requests(static_cast<size_t>(nrequests));
  for (Request& r : requests) {
    uint8_t b = next();
    r.count = b % (kMaxItems + 1);
    r.handle_end = (b & 0x80) != 0;
    for (int i = 0; i < r.count; ++i) {
      uint8_t k = next();
      r.kinds[i] = static_cast<ItemKind>(k % 4);
      r.must[i] = (k & 0x80) != 0;
    }
  }
  std::string_view text(reinterpret_cast<const char*>(data) + p, size - p);

  Source mem;
  source_from_text(mem, text);
  Outcome whole = read_all(mem, requests);
  Outcome other = through_file ? from_file(w, text, requests) : from_pipe(w, text, cap, requests);
  if (!same(whole, other)) fault(through_file ? "a file reads otherwise than memory" : "a pipe reads otherwise than memory");
  return 0;
}
