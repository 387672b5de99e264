/*
 * Holds fast byte searches and ASCII upper-casing to results worked out one byte at a time. The
 * three Slow functions serve as the reference for the searches, while the mark and upper-case
 * tests build their expected values inline. Where a public function has a ByWords form in
 * byte_search_detail, both are checked against the same expected value, so neither is merely
 * compared with the other. Starts, lengths and byte places are swept so that matches fall on
 * either side of word and block edges.
 */
#include "logscan/byte_search.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "support/kernels.h"

namespace kestrane::logscan {
namespace {

// The simple forms the eight-byte searches must agree with.
std::size_t SlowFindByte(std::string_view text, std::size_t from, char c) {
  // A start past the end also yields npos, so it gives text.size() just like a byte that is
  // absent.
  const std::size_t at = text.find(c, from);
  return at == std::string_view::npos ? text.size() : at;
}

std::size_t SlowEndOfRun(std::string_view text, std::size_t from, char c, bool other) {
  std::size_t at = std::min(from, text.size());
  // With other false the run is of bytes equal to c; with other true it is of bytes that differ
  // from c.
  while (at < text.size() && (text[at] != c) == other) {
    ++at;
  }
  return at;
}

std::size_t SlowAfterLastOf(std::string_view text, char a, char b, char c) {
  // The braces build a three-character string, so a NUL among the arguments is searched for rather
  // than ending the set.
  const std::size_t at = text.find_last_of(std::string{a, b, c});
  return at == std::string_view::npos ? 0 : at + 1;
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
    // Goes two past the end, so that starts beyond the text are compared too.
    for (std::size_t from = 0; from <= text.size() + 2; ++from) {
      SCOPED_TRACE(text + " from " + std::to_string(from));
      for (const char c : {' ', ':', '\xff'}) {
        EXPECT_EQ(FindByte(text, from, c), SlowFindByte(text, from, c));
        EXPECT_EQ(EndOfRun(text, from, c, false), SlowEndOfRun(text, from, c, false));
        EXPECT_EQ(EndOfRun(text, from, c, true), SlowEndOfRun(text, from, c, true));
      }
      // The 16-byte marks get no length, so they are only asked for where 16 bytes remain: in the
      // 23 colons the last such start is 7, and all 16 bits are set.
      if (from + 16 <= text.size()) {
        std::uint64_t marks = 0;
        for (std::size_t i = 0; i < 16; ++i) {
          marks |= std::uint64_t{text[from + i] == ':'} << i;
        }
        EXPECT_EQ(ByteMarks16(text.data() + from, ':'), marks);
        EXPECT_EQ(byte_search_detail::ByteMarks16ByWords(text.data() + from, ':'), marks);
      }
      // substr throws for a start beyond the size, hence the clamp.
      const std::string_view tail = std::string_view(text).substr(std::min(from, text.size()));
      EXPECT_EQ(AfterLastOf(tail, ':', ' ', '\0'), SlowAfterLastOf(tail, ':', ' ', '\0'));
      EXPECT_EQ(AfterLastOf(text.substr(0, std::min(from, text.size())), 'a', 'z', '\xff'),
                SlowAfterLastOf(text.substr(0, std::min(from, text.size())), 'a', 'z', '\xff'));
    }
  }
}

// The block marks, by every form the machine has, against a byte loop over 64 bytes at
// every offset of a text with the bytes that fold alike (":" and Ctrl-Z, "P" and "p", "-"
// and CR, "+" and Ctrl-K).
TEST(ByteSearch, MarksBytesAndPairsLikeAByteLoop) {
  std::string text = "* 02:05:01  RCVD 0001ABCD.MO1\r\n= 02:04:15  SYSOP: John\r\nsysop:";
  text += std::string("\x1a\r\xf0p\x1aP:rCRc\0\xff", 12) + "= SysoP:Sysop\x1a" +
          "\r\n+ 02:04:15  A-B\x0b\r\n-- Sun" + std::string(80, 'p');
  // Setting bit 0x20 turns 0x1A into 0x3A, so "p" followed by Ctrl-Z counts as the pair "p:".
  const auto fold = [](char c) { return static_cast<char>(c | 0x20); };
  const MarkedBytes marked{'\r', {'p', ':'}, {'r', 'c'}, '-', '+'};
  // Starts at 1 because bit 0 of a pair looks at the byte before the block. The 80 closing letters
  // outlast a block, so the bytes ahead of them slide all the way down to bit 0.
  for (std::size_t at = 1; at + 64 <= text.size(); ++at) {
    SCOPED_TRACE("at " + std::to_string(at));
    std::uint64_t returns = 0;
    std::uint64_t candidates = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      const char before = fold(text[at + i - 1]);
      const char byte = fold(text[at + i]);
      returns |= std::uint64_t{text[at + i] == '\r'} << i;
      // A pair is marked at its second byte. exact is compared with the byte as it stands, so one
      // that merely folds to it is no candidate.
      const bool candidate = (before == marked.one.first && byte == marked.one.second) ||
                             (before == marked.other.first && byte == marked.other.second) ||
                             text[at + i] == marked.exact || byte == marked.folded;
      candidates |= std::uint64_t{candidate} << i;
    }
    EXPECT_EQ(ByteMarks(text.data() + at, '\r'), returns);
    EXPECT_EQ(byte_search_detail::ByteMarksByWords(text.data() + at, '\r'), returns);
    const Marks64 portable = byte_search_detail::BlockMarksByWords(text.data() + at, marked);
    EXPECT_EQ(portable.line_ends, returns);
    EXPECT_EQ(portable.candidates, candidates);
    for (const Kernel kernel : testing::MachineKernels()) {
      SCOPED_TRACE(testing::KernelName(kernel));
      std::uint64_t line_ends = 0;
      std::uint64_t found = 0;
      byte_search_detail::MarkWords(text.data() + at, 1, marked, &line_ends, &found, kernel);
      EXPECT_EQ(line_ends, returns);
      EXPECT_EQ(found, candidates);
    }
  }
}

// Every byte value at every place of a word.
TEST(ByteSearch, UpperCasesEightBytesLikeAByteLoop) {
  for (int c = 0; c < 256; ++c) {
    for (std::size_t place = 0; place < 8; ++place) {
      // The fixed bytes include the neighbours of both letter ranges, so a change spilling over
      // from the tested place would show in them.
      std::array<char, 8> bytes{'a', 'Z', '@', '[', '`', '{', 'z', 'A'};
      bytes[place] = static_cast<char>(c);
      std::uint64_t word = 0;
      // Copying in and out by memcpy keeps each byte at its own place whatever the machine's byte
      // order.
      std::memcpy(&word, bytes.data(), sizeof word);
      word = UpperCaseEight(word);
      std::array<char, 8> upper{};
      std::memcpy(upper.data(), &word, sizeof word);
      for (std::size_t i = 0; i < 8; ++i) {
        const char b = bytes[i];
        ASSERT_EQ(upper[i], b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : b)
            << c << " at " << place;
      }
    }
  }
}

// Every length about the steps, with letters, their neighbours and high bytes at every place.
TEST(ByteSearch, UpperCasesATextLikeAByteLoop) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // The literal is split because "A" would otherwise be read as another hex digit of \xe1. Its
    // 11 bytes repeat, and the starts 0 to 10 below begin once at each of them.
    text +=
        "aZ@[`{z\x80\xe1"
        "A-"[i % 11];
  }
  for (std::size_t from = 0; from < 11; ++from) {
    for (std::size_t length = 0; from + length <= text.size(); ++length) {
      SCOPED_TRACE(std::to_string(from) + " " + std::to_string(length));
      const std::string_view part = std::string_view(text).substr(from, length);
      std::string expected(part);
      for (char& c : expected) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
      }
      // No "?" occurs in the text, so a byte left unwritten shows up in the comparison.
      std::string upper(length, '?');
      UpperCaseInto(part, upper.data());
      EXPECT_EQ(upper, expected);
      std::string by_words(length, '?');
      byte_search_detail::UpperCaseIntoByWords(part, by_words.data());
      EXPECT_EQ(by_words, expected);
    }
  }
}

}  // namespace
}  // namespace kestrane::logscan
