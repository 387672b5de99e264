// Searches within one log line, eight bytes at a time. The log scan asks every line of a log
// of millions of lines where its words begin and whether it holds a colon; a byte loop
// mispredicts at the end of every word, which costs more than reading the whole file.
// Each function looks only at the bytes of the view it is given; a start beyond the end
// counts as the end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrane::logscan {

namespace byte_search_detail {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;
inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;

// The eight bytes at `at`, the first of them in the lowest bits on any machine.
inline std::uint64_t EightBytes(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = ((word & 0x00000000FFFFFFFF) << 32) | ((word & 0xFFFFFFFF00000000) >> 32);
    word = ((word & 0x0000FFFF0000FFFF) << 16) | ((word & 0xFFFF0000FFFF0000) >> 16);
    word = ((word & 0x00FF00FF00FF00FF) << 8) | ((word & 0xFF00FF00FF00FF00) >> 8);
  }
  return word;
}

// The high bit of every byte of word that is not c (exact: no carry crosses a byte).
inline std::uint64_t BytesOtherThan(std::uint64_t word, char c) {
  const std::uint64_t diff = word ^ (kEveryByte * static_cast<unsigned char>(c));
  return (((diff & kLowBits) + kLowBits) | diff) & kHighBits;
}

inline std::size_t FirstMarked(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

}  // namespace byte_search_detail

// The index of the first c in text at or after from; text.size() when there is none.
inline std::size_t FindByte(std::string_view text, std::size_t from, char c) {
  using namespace byte_search_detail;
  std::size_t at = std::min(from, text.size());
  for (; at + 8 <= text.size(); at += 8) {
    const std::uint64_t found = ~BytesOtherThan(EightBytes(text.data() + at), c) & kHighBits;
    if (found != 0) {
      return at + FirstMarked(found);
    }
  }
  while (at < text.size() && text[at] != c) {
    ++at;
  }
  return at;
}

// The index just past the run of c (or, with `other` set, of bytes other than c) that begins
// at from; text.size() when the run reaches the end.
inline std::size_t EndOfRun(std::string_view text, std::size_t from, char c, bool other) {
  using namespace byte_search_detail;
  std::size_t at = std::min(from, text.size());
  for (; at + 8 <= text.size(); at += 8) {
    const std::uint64_t differ = BytesOtherThan(EightBytes(text.data() + at), c);
    const std::uint64_t ends = other ? ~differ & kHighBits : differ;
    if (ends != 0) {
      return at + FirstMarked(ends);
    }
  }
  while (at < text.size() && (text[at] != c) == other) {
    ++at;
  }
  return at;
}

}  // namespace kestrane::logscan
