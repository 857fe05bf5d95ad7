// Random records of the characters that matter to a request: every request either returns
// or ends the run with one of the reader's failure statuses, and never reads or writes
// outside its buffers (the sanitizer build checks that).
#include <cstdint>
#include <string>

#include "free_reader.h"
#include "test_support.h"

namespace {

uint64_t next(uint64_t& s) {  // splitmix64
  uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

TEST(FreeReaderRandomInput, EveryRequestReturnsOrFailsCleanly) {
  static const char kAlphabet[] = "0123456789 0123456789 ,,//**''\"\"\r\n\n\t+-.eEdDax\0\xff";
  uint64_t seed = 12345;
  testing::internal::CaptureStderr();
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t len = next(seed) % 200;
    for (size_t i = 0; i < len; ++i) text += kAlphabet[next(seed) % (sizeof kAlphabet - 1)];
    if (round % 50 == 0) text += std::string(2100, '7');  // past the longest value
    Source s;
    source_from_text(s, text, "random input");
    int32_t a = 0;
    int64_t b = 0;
    int16_t y = 0;
    TextBuffer t;
    for (int request = 0; request < 6; ++request) {
      int status = status_of([&] {
        switch (next(seed) % 3) {
          case 0: read_free(s, {item(a), item(b), needed(y, "birth year")}, true); break;
          case 1: read_free(s, {item(t), item(a)}, true); break;
          default: read_free(s, {item(b), item(t), item(b)}, next(seed) % 2 == 0); break;
        }
      });
      if (status == -1) continue;
      ++failures;
      ASSERT_TRUE(status == 24 || status == 59 || status == 64) << "status " << status << " on " << text;
      break;
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(failures, 100);  // the input does reach the failures
}

}  // namespace
