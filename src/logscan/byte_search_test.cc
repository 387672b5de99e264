#include "logscan/byte_search.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::logscan {
namespace {

// The simple forms the eight-byte searches must agree with.
std::size_t SlowFindByte(std::string_view text, std::size_t from, char c) {
  const std::size_t at = text.find(c, from);
  return at == std::string_view::npos ? text.size() : at;
}

std::size_t SlowEndOfRun(std::string_view text, std::size_t from, char c, bool other) {
  std::size_t at = std::min(from, text.size());
  while (at < text.size() && (text[at] != c) == other) {
    ++at;
  }
  return at;
}

TEST(ByteSearch, AgreesWithAByteLoopAtEveryOffset) {
  // Runs of every length up to past two words, high bytes and NULs among them.
  const std::string texts[] = {
      "",
      "a",
      "* 02:05:01  RCVD 0001ABCD.MO1 (1234 bytes)",
      "          x",
      std::string("\x80\xff\0:: \xa0 ::", 11) + std::string(17, ' ') + "z:",
      std::string(23, ':'),
      "no colon or blank at all in this rather long text",
  };
  for (const std::string& text : texts) {
    for (std::size_t from = 0; from <= text.size() + 2; ++from) {
      SCOPED_TRACE(text + " from " + std::to_string(from));
      for (const char c : {' ', ':', '\xff'}) {
        EXPECT_EQ(FindByte(text, from, c), SlowFindByte(text, from, c));
        EXPECT_EQ(EndOfRun(text, from, c, false), SlowEndOfRun(text, from, c, false));
        EXPECT_EQ(EndOfRun(text, from, c, true), SlowEndOfRun(text, from, c, true));
      }
    }
  }
}

}  // namespace
}  // namespace kestrane::logscan
