#include "logscan/binkd_marks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "logscan/binkd_line.h"
#include "logscan/byte_search.h"

namespace kestrane::logscan {

namespace {

constexpr char kLineFeed = '\n';

// The keywords whose messages follow the PID's "] ", as the parser reads them.
constexpr std::array<std::string_view, 7> kKeywords = {
    binkd::kIncoming,  binkd::kOutgoing, binkd::kCall, binkd::kAddress,
    binkd::kProtected, binkd::kReceived, binkd::kDone};

// The byte marked in a keyword's line is its message's second: the PID's "] " and the
// message's first byte stand before it.
constexpr std::size_t kLookBehind = binkd::kPidEnd.size() + 1;
// The places after the marked byte (the message's second) of the two bytes that the AVX2
// form compares with each keyword's (below); it reads up to the last place past a word.
constexpr std::array<std::size_t, 2> kPlaces = {1, 8};
constexpr std::size_t kLookAhead = kPlaces.back();
constexpr char kPidClose = binkd::kPidEnd[0];
constexpr char kBlank = binkd::kPidEnd[1];
// Where the bracket and the blank stand from the byte marked.
constexpr std::ptrdiff_t kCloseAt = -static_cast<std::ptrdiff_t>(kLookBehind);
constexpr std::ptrdiff_t kBlankAt = kCloseAt + 1;
// The stored line's arrow: its ">", which few other lines hold.
constexpr char kArrow = binkd::kStoredArrow[binkd::kStoredArrow.size() - 2];

// The second letters of the keywords, as every form compares them.
constexpr std::array<char, kKeywords.size()> SecondLetters() {
  std::array<char, kKeywords.size()> letters{};
  for (std::size_t k = 0; k < kKeywords.size(); ++k) {
    letters[k] = kKeywords[k][1];  // no keyword is shorter: this would not compile
  }
  return letters;
}
constexpr std::array<char, kKeywords.size()> kSecondLetters = SecondLetters();

bool IsSecondLetter(char c) {
  return std::find(kSecondLetters.begin(), kSecondLetters.end(), c) != kSecondLetters.end();
}

// The marks of the 64-byte words from at (at[-3] readable), byte by byte: the form for
// a machine without vector registers.
void MarkWordsByBytes(const char* at, std::size_t words, std::uint64_t* line_ends,
                      std::uint64_t* wanted) {
  for (std::size_t word = 0; word < words; ++word, at += 64) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (int i = 0; i < 64; ++i) {
      const bool keyword =
          at[i + kCloseAt] == kPidClose && at[i + kBlankAt] == kBlank && IsSecondLetter(at[i]);
      const bool arrow = at[i] == kArrow;
      ends |= std::uint64_t{at[i] == kLineFeed} << i;
      found |= std::uint64_t{keyword || arrow} << i;
    }
    line_ends[word] = ends;
    wanted[word] = found;
  }
}

#if defined(__SSE2__) && defined(__GNUC__)
using byte_search_detail::Bytes16;
using byte_search_detail::HighBitsOf;
using byte_search_detail::SixteenBytes;

// Sixteen bytes at a time; the bytes looked for are spread over the lanes once.
void MarkWords16(const char* at, std::size_t words, std::uint64_t* line_ends,
                 std::uint64_t* wanted) {
  for (std::size_t word = 0; word < words; ++word, at += 64) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (int i = 0; i < 4; ++i) {
      const Bytes16 raw = SixteenBytes(at + 16 * i);
      Bytes16 letter{};
      for (const char second : kSecondLetters) {
        letter |= raw == second;
      }
      const Bytes16 keyword = (SixteenBytes(at + 16 * i + kCloseAt) == kPidClose) &
                              (SixteenBytes(at + 16 * i + kBlankAt) == kBlank) & letter;
      const Bytes16 arrow = raw == kArrow;
      ends |= HighBitsOf(raw == kLineFeed) << (16 * i);
      found |= HighBitsOf(keyword | arrow) << (16 * i);
    }
    line_ends[word] = ends;
    wanted[word] = found;
  }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
using byte_search_detail::Bytes32;

// With AVX2 the keyword's test is closer: the bytes at two places of the message (its third
// and its tenth) must both be those of one keyword, found by a table lookup of each byte's
// two halves. Each keyword has a bit; a place past a keyword's end holds any byte, one
// with its top bit set too (a remote names its own files). That
// leaves out the lines that only begin like a keyword ("incoming from", "rc(") and is
// close enough that the "]" before the message alone, without its blank, is asked.

// The keywords that a byte at a place may belong to, by its low and by its high four bits:
// those whose bits both entries of the byte hold. The sixteen entries stand twice, for the
// two halves of a register, which the lookup takes one by one. The lookup gives nothing for
// a byte with its top bit set, so the keywords that end before the place, which take any
// byte there, are in `ended` as well.
struct NibbleTable {
  std::array<char, 32> low{};
  std::array<char, 32> high{};
  char ended = 0;
};

constexpr NibbleTable TableAt(std::size_t place) {
  NibbleTable table;
  for (std::size_t k = 0; k < kKeywords.size(); ++k) {
    const auto bit = static_cast<char>(1 << k);
    const std::size_t at = place + 1;  // in the message
    if (at >= kKeywords[k].size()) {
      table.ended = static_cast<char>(table.ended | bit);
    }
    for (std::size_t n = 0; n < 16; ++n) {
      const auto c = static_cast<unsigned char>(at < kKeywords[k].size() ? kKeywords[k][at] : 0);
      for (const std::size_t half : {std::size_t{0}, std::size_t{16}}) {
        if (at >= kKeywords[k].size() || (c & 15) == n) {
          table.low[half + n] = static_cast<char>(table.low[half + n] | bit);
        }
        if (at >= kKeywords[k].size() || (c >> 4) == n) {
          table.high[half + n] = static_cast<char>(table.high[half + n] | bit);
        }
      }
    }
  }
  return table;
}

constexpr std::array<NibbleTable, kPlaces.size()> kTables = {TableAt(kPlaces[0]),
                                                             TableAt(kPlaces[1])};

using Halves32 = unsigned short __attribute__((vector_size(32)));

// The keywords that each of 32 bytes may belong to, by the table of their place.
__attribute__((target("avx2"))) inline Bytes32 KeywordsOf(Bytes32 bytes, Bytes32 low, Bytes32 high,
                                                          char ended) {
  // The lookup takes a byte's low four bits and gives 0 for a byte with its top bit set,
  // which no keyword's own bytes hold: the low half needs no mask.
  const Bytes32 high_halves =
      __builtin_bit_cast(Bytes32, __builtin_bit_cast(Halves32, bytes) >> 4) & 0x0F;
  return (__builtin_ia32_pshufb256(low, bytes) & __builtin_ia32_pshufb256(high, high_halves)) |
         ended;
}

// A table in a register.
__attribute__((target("avx2"))) inline Bytes32 Lanes(const std::array<char, 32>& entries) {
  Bytes32 lanes;
  std::memcpy(&lanes, entries.data(), sizeof lanes);
  return lanes;
}

// 32 bytes in a register.
__attribute__((target("avx2"))) void MarkWords32(const char* at, std::size_t words,
                                                 std::uint64_t* line_ends, std::uint64_t* wanted) {
  static_assert(kPlaces.size() == 2);
  const Bytes32 low0 = Lanes(kTables[0].low);
  const Bytes32 high0 = Lanes(kTables[0].high);
  const Bytes32 low1 = Lanes(kTables[1].low);
  const Bytes32 high1 = Lanes(kTables[1].high);
  // One half of a word at a time, its marks stored as the word's low or high 32 bits (the
  // machine is little-endian): a loop body of half the registers, which the tables and
  // bytes looked for fill.
  for (std::size_t half = 0; half < 2 * words; ++half, at += 32) {
    Bytes32 raw;
    Bytes32 next;
    Bytes32 far;
    Bytes32 close;
    std::memcpy(&raw, at, sizeof raw);
    std::memcpy(&next, at + kPlaces[0], sizeof next);
    std::memcpy(&far, at + kPlaces[1], sizeof far);
    std::memcpy(&close, at + kCloseAt, sizeof close);
    const Bytes32 keywords = KeywordsOf(next, low0, high0, kTables[0].ended) &
                             KeywordsOf(far, low1, high1, kTables[1].ended);
    const Bytes32 candidate = ((close == kPidClose) & ~(keywords == 0)) | (raw == kArrow);
    const auto ends = static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(raw == kLineFeed));
    const auto found = static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(candidate));
    std::memcpy(reinterpret_cast<char*>(line_ends) + 4 * half, &ends, sizeof ends);
    std::memcpy(reinterpret_cast<char*>(wanted) + 4 * half, &found, sizeof found);
  }
}
#endif

// The marks of `words` 64-byte words from at (from at[-3] to eight bytes past the last word
// readable), by the form `kernel`, which the machine has.
void MarkWords(const char* at, std::size_t words, std::uint64_t* line_ends, std::uint64_t* wanted,
               Kernel kernel) {
  switch (kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    case Kernel::Avx2:
      MarkWords32(at, words, line_ends, wanted);
      return;
#endif
#if defined(__SSE2__) && defined(__GNUC__)
    case Kernel::Sse2:
      MarkWords16(at, words, line_ends, wanted);
      return;
#endif
    default:
      MarkWordsByBytes(at, words, line_ends, wanted);
      return;
  }
}

}  // namespace

void MarkBinkdBlock(std::string_view block, LineMarks marks, Kernel kernel) {
  kernel = ResolvedKernel(kernel);
  const std::size_t words =
      std::min({marks.line_ends.size(), marks.wanted.size(), (block.size() + 63) / 64});
  // The words whose 64 bytes, the three before and the eight after them lie in the block go
  // straight from it: from the second up to `inner`. The others from a copy with zeros
  // around the data, which match nothing, and the marks past the data dropped.
  const std::size_t inner = std::max<std::size_t>(
      1, std::min(words, block.size() < kLookAhead ? 0 : (block.size() - kLookAhead) / 64));
  if (inner > 1) {
    MarkWords(block.data() + 64, inner - 1, marks.line_ends.data() + 1, marks.wanted.data() + 1,
              kernel);
  }
  for (std::size_t word = 0; word < words; word = word == 0 ? inner : word + 1) {
    const std::size_t at = word * 64;
    std::array<char, kLookBehind + 64 + kLookAhead> bytes{};
    const std::size_t count = std::min<std::size_t>(64, block.size() - at);
    const std::size_t behind = std::min(at, kLookBehind);
    const std::size_t ahead = std::min(kLookAhead, block.size() - at - count);
    std::memcpy(bytes.data() + kLookBehind - behind, block.data() + at - behind,
                behind + count + ahead);
    MarkWords(bytes.data() + kLookBehind, 1, &marks.line_ends[word], &marks.wanted[word], kernel);
    const std::uint64_t data = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    marks.line_ends[word] &= data;
    marks.wanted[word] &= data;
  }
}

}  // namespace kestrane::logscan
