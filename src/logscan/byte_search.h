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
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kestrane::logscan {

// Two bytes side by side, as MarkBlockBytes looks for them; passed by value, so that the compiler
// keeps them in registers through a loop that stores bytes elsewhere.
struct BytePair {
  char first;
  char second;
};

// What MarkBlockBytes looks for, all in one pass over the bytes: the line end, two pairs (given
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

// The forms of a block pass, the one pass over every block of a log in which a format finds
// its line ends and the lines it must see (FrontDoor's in MarkBlockBytes below, binkd's in
// binkd_marks): without vector registers (Plain: 8-byte words here, single bytes in binkd's),
// 16 bytes at a time (SSE2) and 32 (AVX2). The program takes the widest that the machine has
// (Widest). Tests name each, so that every form is proven against the plain rules on every
// machine that has it, and None, no pass at all: the reader then finds the line ends itself
// and the format's rules see every line, the plain reading that the passes are compared with.
enum class Kernel : std::uint8_t { Widest, Plain, Sse2, Avx2, None };

// An ASCII letter in upper case; every other byte as it is.
constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// raw in any letter case equals upper, which is upper case.
inline bool EqualsIgnoringCase(std::string_view raw, std::string_view upper) {
  if (raw.size() != upper.size()) {
    return false;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (Upper(raw[i]) != upper[i]) {
      return false;
    }
  }
  return true;
}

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

// The portable forms of ByteMarks and of MarkWords below, eight bytes at a time.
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

// The 64-byte words from at (at[-1] readable) by sixteen bytes at a time; the bytes looked
// for are spread over the lanes once, before the loop.
inline void MarkWords16(const char* at, std::size_t words, MarkedBytes marked,
                        std::uint64_t* line_ends, std::uint64_t* candidates) {
  const Bytes16 line_end = Bytes16{} + marked.line_end;
  const Bytes16 one_first = Bytes16{} + marked.one.first;
  const Bytes16 one_second = Bytes16{} + marked.one.second;
  const Bytes16 other_first = Bytes16{} + marked.other.first;
  const Bytes16 other_second = Bytes16{} + marked.other.second;
  const Bytes16 exact = Bytes16{} + marked.exact;
  const Bytes16 folded = Bytes16{} + marked.folded;
  for (std::size_t word = 0; word < words; ++word, at += 64) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (int i = 0; i < 4; ++i) {
      const Bytes16 raw = SixteenBytes(at + 16 * i);
      const Bytes16 before = SixteenBytes(at + 16 * i - 1) | 0x20;
      const Bytes16 bytes = raw | 0x20;
      const Bytes16 candidate = ((before == one_first) & (bytes == one_second)) |
                                ((before == other_first) & (bytes == other_second)) |
                                (raw == exact) | (bytes == folded);
      ends |= HighBitsOf(raw == line_end) << (16 * i);
      found |= HighBitsOf(candidate) << (16 * i);
    }
    line_ends[word] = ends;
    candidates[word] = found;
  }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same with 32 bytes in a register, for a machine with AVX2: half the instructions of
// the pass, which every byte of the log goes through.
using Bytes32 = char __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline void MarkWords32(const char* at, std::size_t words,
                                                        MarkedBytes marked,
                                                        std::uint64_t* line_ends,
                                                        std::uint64_t* candidates) {
  const Bytes32 line_end = Bytes32{} + marked.line_end;
  const Bytes32 one_first = Bytes32{} + marked.one.first;
  const Bytes32 one_second = Bytes32{} + marked.one.second;
  const Bytes32 other_first = Bytes32{} + marked.other.first;
  const Bytes32 other_second = Bytes32{} + marked.other.second;
  const Bytes32 exact = Bytes32{} + marked.exact;
  const Bytes32 folded = Bytes32{} + marked.folded;
  for (std::size_t word = 0; word < words; ++word, at += 64) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (int i = 0; i < 2; ++i) {
      // No helpers here: a lambda would not be compiled for AVX2.
      Bytes32 raw;
      Bytes32 before;
      std::memcpy(&raw, at + 32 * i, sizeof raw);
      std::memcpy(&before, at + 32 * i - 1, sizeof before);
      before |= 0x20;
      const Bytes32 bytes = raw | 0x20;
      const Bytes32 candidate = ((before == one_first) & (bytes == one_second)) |
                                ((before == other_first) & (bytes == other_second)) |
                                (raw == exact) | (bytes == folded);
      const Bytes32 end = raw == line_end;
      ends |= std::uint64_t{static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(end))}
              << (32 * i);
      found |= std::uint64_t{static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(candidate))}
               << (32 * i);
    }
    line_ends[word] = ends;
    candidates[word] = found;
  }
}

inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The marks of `words` 64-byte words from at (at[-1] readable), by the form `kernel`, which
// the machine has (ResolvedKernel).
inline void MarkWords(const char* at, std::size_t words, MarkedBytes marked,
                      std::uint64_t* line_ends, std::uint64_t* candidates, Kernel kernel) {
  switch (kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    case Kernel::Avx2:
      MarkWords32(at, words, marked, line_ends, candidates);
      return;
#endif
#if defined(__SSE2__) && defined(__GNUC__)
    case Kernel::Sse2:
      MarkWords16(at, words, marked, line_ends, candidates);
      return;
#endif
    default:
      for (std::size_t word = 0; word < words; ++word, at += 64) {
        const Marks64 marks = BlockMarksByWords(at, marked);
        line_ends[word] = marks.line_ends;
        candidates[word] = marks.candidates;
      }
      return;
  }
}

}  // namespace byte_search_detail

// Whether the machine has the form `kernel`: Widest, Plain and None are everywhere.
[[nodiscard]] inline bool HasKernel(Kernel kernel) {
  switch (kernel) {
    case Kernel::Sse2:
#if defined(__SSE2__) && defined(__GNUC__)
      return true;
#else
      return false;
#endif
    case Kernel::Avx2:
#if defined(__x86_64__) && defined(__GNUC__)
      return byte_search_detail::HasAvx2();
#else
      return false;
#endif
    case Kernel::Widest:
    case Kernel::Plain:
    case Kernel::None:
      return true;
  }
  return false;
}

// The form a pass runs as: `kernel` itself when the machine has it and it is a pass, else the
// widest the machine has (a pass asked to run as None runs as the widest: only a format can
// leave its pass out).
[[nodiscard]] inline Kernel ResolvedKernel(Kernel kernel) {
  if (kernel != Kernel::Widest && kernel != Kernel::None && HasKernel(kernel)) {
    return kernel;
  }
  if (HasKernel(Kernel::Avx2)) {
    return Kernel::Avx2;
  }
  return HasKernel(Kernel::Sse2) ? Kernel::Sse2 : Kernel::Plain;
}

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

namespace byte_search_detail {

// The portable form of ByteMarks16.
inline std::uint64_t ByteMarks16ByWords(const char* at, char c) {
  const auto marks = [c](const char* eight) {
    return PackHighBits(~BytesOtherThan(EightBytes(eight), c) & kHighBits);
  };
  return marks(at) | (marks(at + 8) << 8);
}

}  // namespace byte_search_detail

// Bit i set where at[i] is c, for the 16 bytes from at: a short word's end and the bytes in
// it in one step.
inline std::uint64_t ByteMarks16(const char* at, char c) {
  using namespace byte_search_detail;
#if defined(__SSE2__) && defined(__GNUC__)
  return HighBitsOf(SixteenBytes(at) == c);
#else
  return ByteMarks16ByWords(at, c);
#endif
}

// A byte as MarkBlockBytes compares pairs and the folded byte: with the bit that tells a
// lower-case letter from its upper-case form set. Two bytes that are the same letter in any
// case fold alike; so do a few other pairs (":" and Ctrl-Z, "-" and CR), so a candidate is a
// place to test, never a find.
constexpr char FoldedCase(char c) {
  return static_cast<char>(c | 0x20);
}

// The marks of a whole block in one pass, 64 bytes a word: the bytes read once give both
// the line ends and the candidates. A candidate bit i is set where block[i - 1] and block[i]
// fold to one of the two pairs (block[-1] counts as 0), where block[i] is the exact byte, or
// where it folds to the folded one. Both spans hold a word for every 64 bytes of the block
// begun; no bit is set past its end. By the form `kernel` (see ResolvedKernel).
inline void MarkBlockBytes(std::string_view block, MarkedBytes marked,
                           std::span<std::uint64_t> line_ends, std::span<std::uint64_t> candidates,
                           Kernel kernel = Kernel::Widest) {
  using namespace byte_search_detail;
  kernel = ResolvedKernel(kernel);
  const std::size_t words =
      std::min({line_ends.size(), candidates.size(), (block.size() + 63) / 64});
  // The words whose 64 bytes and the byte before them lie in the block; the first and the
  // last from a copy, with zeros around the data, which are no line end, and the marks past
  // the data dropped.
  const std::size_t inner =
      block.size() < 64 || words == 0 ? 0 : std::min((block.size() - 64) / 64, words - 1);
  MarkWords(block.data() + 64, inner, marked, line_ends.data() + 1, candidates.data() + 1, kernel);
  for (const std::size_t word : {std::size_t{0}, words - 1}) {
    if (word >= words || (word > 0 && word <= inner)) {
      continue;
    }
    const std::size_t at = word * 64;
    std::array<char, 65> bytes{};
    const std::size_t count = std::min<std::size_t>(64, block.size() - at);
    bytes[0] = at == 0 ? '\0' : block[at - 1];
    std::memcpy(bytes.data() + 1, block.data() + at, count);
    MarkWords(bytes.data() + 1, 1, marked, &line_ends[word], &candidates[word], kernel);
    const std::uint64_t data = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    line_ends[word] &= data;
    candidates[word] &= data;
  }
}

// The eight bytes of a word (as memcpy reads them) with a to z made A to Z; every other byte,
// a high one too, stays. Each sum stays within its byte, as seven low bits plus 0x1F do.
inline std::uint64_t UpperCaseEight(std::uint64_t word) {
  using namespace byte_search_detail;
  const std::uint64_t low = word & kLowBits;
  const std::uint64_t from_a = low + kEveryByte * (0x80 - 'a');
  const std::uint64_t past_z = low + kEveryByte * (0x80 - 'z' - 1);
  const std::uint64_t lower = from_a & ~past_z & ~word & kHighBits;
  return word ^ (lower >> 2);  // 0x80 >> 2 is the case bit
}

namespace byte_search_detail {

// text upper-cased into out, kStep bytes at a time by `step(at)`; the last kStep of a text
// whose length is no multiple of them overlap bytes already done, and a shorter text goes
// byte by byte.
template <std::size_t kStep, class Step>
inline void UpperCaseBySteps(std::string_view text, char* out, Step step) {
  if (text.size() < kStep) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      out[i] = Upper(text[i]);
    }
    return;
  }
  for (std::size_t at = 0; at + kStep <= text.size(); at += kStep) {
    step(at);
  }
  step(text.size() - kStep);
}

// The portable form of UpperCaseInto, eight bytes at a time.
inline void UpperCaseIntoByWords(std::string_view text, char* out) {
  UpperCaseBySteps<8>(text, out, [&text, out](std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    word = UpperCaseEight(word);
    std::memcpy(out + at, &word, sizeof word);
  });
}

}  // namespace byte_search_detail

// text with a to z made A to Z, into the text.size() bytes at out, which must not overlap
// it. Sixteen bytes at a time where the machine has them, eight elsewhere.
inline void UpperCaseInto(std::string_view text, char* out) {
  using namespace byte_search_detail;
#if defined(__SSE2__) && defined(__GNUC__)
  UpperCaseBySteps<16>(text, out, [&text, out](std::size_t at) {
    const Bytes16 bytes = SixteenBytes(text.data() + at);
    const Bytes16 upper = bytes - (((bytes >= 'a') & (bytes <= 'z')) & 0x20);
    std::memcpy(out + at, &upper, sizeof upper);
  });
#else
  UpperCaseIntoByWords(text, out);
#endif
}

// A hash of every byte of a text, eight at a time: each word is mixed in by a multiplication
// with the golden ratio's multiplier, whose top bits a table takes; the last word is the one
// that ends the text, over bytes already mixed in (a text of fewer than eight bytes is one
// word). For the tables of a scan, which compare the text itself wherever its hash leads.
inline std::uint64_t HashOfBytes(std::string_view text) {
  using byte_search_detail::EightBytes;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  std::uint64_t hash = text.size();
  if (text.size() < 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return (hash ^ word) * kMultiplier;
  }
  for (std::size_t at = 0; at + 8 < text.size(); at += 8) {
    hash = std::rotl((hash ^ EightBytes(text.data() + at)) * kMultiplier, 29);
  }
  return (hash ^ EightBytes(text.data() + text.size() - 8)) * kMultiplier;
}

// Whether two short texts (names, directories) are the same, eight bytes at a time, the
// last eight read as those that end the texts: the library's comparison costs a call for
// each of them.
[[nodiscard]] inline bool SameBytes(std::string_view a, std::string_view b) {
  using byte_search_detail::EightBytes;
  if (a.size() != b.size()) {
    return false;
  }
  if (a.size() < 8) {
    return a == b;
  }
  for (std::size_t at = 0; at + 8 < a.size(); at += 8) {
    if (EightBytes(a.data() + at) != EightBytes(b.data() + at)) {
      return false;
    }
  }
  return EightBytes(a.data() + a.size() - 8) == EightBytes(b.data() + b.size() - 8);
}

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

// The index just past the last byte of text that is a, b or c; 0 when there is none. From the
// end, eight bytes at a time: a received name is searched for its path's last separator.
inline std::size_t AfterLastOf(std::string_view text, char a, char b, char c) {
  using namespace byte_search_detail;
  if (text.size() < 8) {
    for (std::size_t at = text.size(); at > 0; --at) {
      if (text[at - 1] == a || text[at - 1] == b || text[at - 1] == c) {
        return at;
      }
    }
    return 0;
  }
  // The first eight bytes are read last, over bytes already seen to hold none.
  for (std::size_t end = text.size();;) {
    const std::size_t at = end >= 8 ? end - 8 : 0;
    const std::uint64_t word = EightBytes(text.data() + at);
    const std::uint64_t found =
        (~BytesOtherThan(word, a) | ~BytesOtherThan(word, b) | ~BytesOtherThan(word, c)) &
        kHighBits;
    if (found != 0) {
      return at + static_cast<std::size_t>(63 - std::countl_zero(found)) / 8 + 1;
    }
    if (at == 0) {
      return 0;
    }
    end = at;
  }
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
