// Searches within one log line, eight bytes at a time, and marks within one block, 64 bytes
// at a time. The log scan asks every line of a log of millions of lines where its words begin
// and whether it holds a colon; a byte loop mispredicts at the end of every word, and a
// library search per line costs its call and set-up each time, which together cost more than
// reading the whole file. So the bytes a scan looks for (line ends, the colon of a mark) are
// found for a whole block in one branch-free pass, as bits, and each line then only asks the
// bits. Each function looks only at the bytes it is given; a start beyond the end counts as
// the end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrane::logscan {

// Two bytes side by side, as BlockMarks looks for them; passed by value, so that the compiler
// keeps them in registers through a loop that stores bytes elsewhere.
struct BytePair {
  char first;
  char second;
};

// What BlockMarks looks for, all in one pass over the bytes: the line end, two pairs (given
// folded, see FoldedCase) and two single bytes, one compared as it is and one folded.
struct MarkedBytes {
  char line_end;
  BytePair one;
  BytePair other;
  char exact;
  char folded;
};

// The marks of 64 bytes, bit i for byte i: where the line ends stand, and the candidates,
// where a pair ends or one of the single bytes stands.
struct Marks64 {
  std::uint64_t line_ends;
  std::uint64_t candidates;
};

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

// The high bits of an exact byte mask (as BytesOtherThan gives, inverted) as eight bits, byte
// i to bit i: each partial product of the multiplication lands on a bit of its own, so
// nothing carries.
inline std::uint64_t PackHighBits(std::uint64_t high_bits) {
  return ((high_bits >> 7) * 0x0102040810204080) >> 56;
}

inline std::uint64_t FoldCase(std::uint64_t word) {
  return word | (kEveryByte * 0x20);
}

// The portable forms of ByteMarks and BlockMarks below, eight bytes at a time.
inline std::uint64_t ByteMarksByWords(const char* at, char c) {
  std::uint64_t marks = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t equal = ~BytesOtherThan(EightBytes(at + 8 * i), c) & kHighBits;
    marks |= PackHighBits(equal) << (8 * i);
  }
  return marks;
}

inline std::uint64_t PairsOf(std::uint64_t before, std::uint64_t bytes, BytePair pair) {
  return ~BytesOtherThan(before, pair.first) & ~BytesOtherThan(bytes, pair.second) & kHighBits;
}

inline Marks64 BlockMarksByWords(const char* at, MarkedBytes marked) {
  Marks64 marks{0, 0};
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t raw = EightBytes(at + 8 * i);
    const std::uint64_t before = FoldCase(EightBytes(at + 8 * i - 1));
    const std::uint64_t bytes = FoldCase(raw);
    const std::uint64_t ends = ~BytesOtherThan(raw, marked.line_end) & kHighBits;
    const std::uint64_t candidates = PairsOf(before, bytes, marked.one) |
                                     PairsOf(before, bytes, marked.other) |
                                     (~BytesOtherThan(raw, marked.exact) & kHighBits) |
                                     (~BytesOtherThan(bytes, marked.folded) & kHighBits);
    marks.line_ends |= PackHighBits(ends) << (8 * i);
    marks.candidates |= PackHighBits(candidates) << (8 * i);
  }
  return marks;
}

#if defined(__SSE2__) && defined(__GNUC__)
// Sixteen bytes in one register (a plain compiler vector), and the compiler's instruction
// that gathers the high bit of each of them: a quarter of the work of the portable form.
using Bytes16 = char __attribute__((vector_size(16)));

inline Bytes16 SixteenBytes(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

inline std::uint64_t HighBitsOf(Bytes16 lanes) {
  return static_cast<std::uint16_t>(__builtin_ia32_pmovmskb128(lanes));
}
#endif

}  // namespace byte_search_detail

// Bit i set where at[i] is c, for the 64 bytes from at.
inline std::uint64_t ByteMarks(const char* at, char c) {
  using namespace byte_search_detail;
#if defined(__SSE2__) && defined(__GNUC__)
  std::uint64_t marks = 0;
  for (int i = 0; i < 4; ++i) {
    marks |= HighBitsOf(SixteenBytes(at + 16 * i) == c) << (16 * i);
  }
  return marks;
#else
  return ByteMarksByWords(at, c);
#endif
}

// A byte as BlockMarks compares pairs and the folded byte: with the bit that tells a
// lower-case letter from its upper-case form set. Two bytes that are the same letter in any
// case fold alike; so do a few other pairs (":" and Ctrl-Z, "-" and CR), so a candidate is a
// place to test, never a find.
constexpr char FoldedCase(char c) {
  return static_cast<char>(c | 0x20);
}

// The marks of 64 bytes at a time, in one pass: the bytes read once give both the line ends
// and the candidates. A candidate bit i is set where at[i - 1] and at[i] fold to one of the
// two pairs, where at[i] is the exact byte, or where it folds to the folded one. The bytes
// looked for are spread over a register's lanes once, when the marker is made, not for every
// 64 bytes.
class BlockMarker {
 public:
  explicit BlockMarker(MarkedBytes marked)
      : marked_(marked)
#if defined(__SSE2__) && defined(__GNUC__)
        ,
        line_end_(Lanes(marked.line_end)),
        one_first_(Lanes(marked.one.first)),
        one_second_(Lanes(marked.one.second)),
        other_first_(Lanes(marked.other.first)),
        other_second_(Lanes(marked.other.second)),
        exact_(Lanes(marked.exact)),
        folded_(Lanes(marked.folded))
#endif
  {
  }

  // The marks of the 64 bytes from at; at[-1] must be readable.
  [[nodiscard]] Marks64 Marks(const char* at) const {
    using namespace byte_search_detail;
#if defined(__SSE2__) && defined(__GNUC__)
    Marks64 marks{0, 0};
    for (int i = 0; i < 4; ++i) {
      const Bytes16 raw = SixteenBytes(at + 16 * i);
      const Bytes16 before = SixteenBytes(at + 16 * i - 1) | 0x20;
      const Bytes16 bytes = raw | 0x20;
      const Bytes16 candidates = ((before == one_first_) & (bytes == one_second_)) |
                                 ((before == other_first_) & (bytes == other_second_)) |
                                 (raw == exact_) | (bytes == folded_);
      marks.line_ends |= HighBitsOf(raw == line_end_) << (16 * i);
      marks.candidates |= HighBitsOf(candidates) << (16 * i);
    }
    return marks;
#else
    return BlockMarksByWords(at, marked_);
#endif
  }

  [[nodiscard]] const MarkedBytes& Marked() const {
    return marked_;
  }

 private:
  MarkedBytes marked_;
#if defined(__SSE2__) && defined(__GNUC__)
  static byte_search_detail::Bytes16 Lanes(char c) {
    return byte_search_detail::Bytes16{} + c;
  }

  byte_search_detail::Bytes16 line_end_;
  byte_search_detail::Bytes16 one_first_;
  byte_search_detail::Bytes16 one_second_;
  byte_search_detail::Bytes16 other_first_;
  byte_search_detail::Bytes16 other_second_;
  byte_search_detail::Bytes16 exact_;
  byte_search_detail::Bytes16 folded_;
#endif
};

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
