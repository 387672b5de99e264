#include "logscan/binkd_marks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "logscan/byte_search.h"

namespace kestrane::logscan {

namespace {

constexpr char kLineFeed = '\n';
// Bytes are looked at up to three before the one marked.
constexpr std::size_t kLookBehind = 3;

#if !defined(__SSE2__) || !defined(__GNUC__)
// The second letters of the keywords, whose messages follow "] ", as the vector forms below
// compare them too.
constexpr std::array<char, 7> kSecondLetters = {'n', 'u', 'a', 'd', 'w', 'c', 'o'};

bool IsSecondLetter(char c) {
  return std::find(kSecondLetters.begin(), kSecondLetters.end(), c) != kSecondLetters.end();
}

// The marks of the 64 bytes from at (at[-3] to at[-1] readable), byte by byte: the form for
// a machine without vector registers.
void MarkWordsByBytes(const char* at, std::size_t words, std::uint64_t* line_ends,
                      std::uint64_t* wanted) {
  for (std::size_t word = 0; word < words; ++word, at += 64) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (int i = 0; i < 64; ++i) {
      const bool keyword = at[i - 3] == ']' && at[i - 2] == ' ' && IsSecondLetter(at[i]);
      const bool arrow = at[i - 1] == '-' && at[i] == '>';
      ends |= std::uint64_t{at[i] == kLineFeed} << i;
      found |= std::uint64_t{keyword || arrow} << i;
    }
    line_ends[word] = ends;
    wanted[word] = found;
  }
}
#endif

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
      const Bytes16 letter = (raw == 'n') | (raw == 'u') | (raw == 'a') | (raw == 'd') |
                             (raw == 'w') | (raw == 'c') | (raw == 'o');
      const Bytes16 keyword =
          (SixteenBytes(at + 16 * i - 3) == ']') & (SixteenBytes(at + 16 * i - 2) == ' ') & letter;
      const Bytes16 arrow = (SixteenBytes(at + 16 * i - 1) == '-') & (raw == '>');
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
using byte_search_detail::HasAvx2;

// The same with 32 bytes in a register, on a machine with AVX2.
__attribute__((target("avx2"))) void MarkWords32(const char* at, std::size_t words,
                                                 std::uint64_t* line_ends, std::uint64_t* wanted) {
  for (std::size_t word = 0; word < words; ++word, at += 64) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (int i = 0; i < 2; ++i) {
      // No helpers here: a lambda would not be compiled for AVX2.
      Bytes32 raw;
      Bytes32 close;
      Bytes32 blank;
      Bytes32 before;
      std::memcpy(&raw, at + 32 * i, sizeof raw);
      std::memcpy(&close, at + 32 * i - 3, sizeof close);
      std::memcpy(&blank, at + 32 * i - 2, sizeof blank);
      std::memcpy(&before, at + 32 * i - 1, sizeof before);
      const Bytes32 letter = (raw == 'n') | (raw == 'u') | (raw == 'a') | (raw == 'd') |
                             (raw == 'w') | (raw == 'c') | (raw == 'o');
      const Bytes32 candidate =
          ((close == ']') & (blank == ' ') & letter) | ((before == '-') & (raw == '>'));
      const Bytes32 end = raw == kLineFeed;
      ends |= std::uint64_t{static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(end))}
              << (32 * i);
      found |= std::uint64_t{static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(candidate))}
               << (32 * i);
    }
    line_ends[word] = ends;
    wanted[word] = found;
  }
}
#endif

// The marks of `words` 64-byte words from at (at[-3] readable), by the widest form the
// machine has.
void MarkWords(const char* at, std::size_t words, std::uint64_t* line_ends, std::uint64_t* wanted) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2()) {
    MarkWords32(at, words, line_ends, wanted);
    return;
  }
#endif
#if defined(__SSE2__) && defined(__GNUC__)
  MarkWords16(at, words, line_ends, wanted);
#else
  MarkWordsByBytes(at, words, line_ends, wanted);
#endif
}

}  // namespace

void MarkBinkdBlock(std::string_view block, LineMarks marks) {
  const std::size_t words =
      std::min({marks.line_ends.size(), marks.wanted.size(), (block.size() + 63) / 64});
  // The words whose 64 bytes and the three before them lie in the block; the first and the
  // last from a copy, with zeros around the data, which match nothing, and the marks past
  // the data dropped.
  const std::size_t inner =
      block.size() < 64 || words == 0 ? 0 : std::min((block.size() - 64) / 64, words - 1);
  MarkWords(block.data() + 64, inner, marks.line_ends.data() + 1, marks.wanted.data() + 1);
  for (const std::size_t word : {std::size_t{0}, words - 1}) {
    if (word >= words || (word > 0 && word <= inner)) {
      continue;
    }
    const std::size_t at = word * 64;
    std::array<char, 64 + kLookBehind> bytes{};
    const std::size_t count = std::min<std::size_t>(64, block.size() - at);
    const std::size_t behind = std::min(at, kLookBehind);
    std::memcpy(bytes.data() + kLookBehind - behind, block.data() + at - behind, behind + count);
    MarkWords(bytes.data() + kLookBehind, 1, &marks.line_ends[word], &marks.wanted[word]);
    const std::uint64_t data = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    marks.line_ends[word] &= data;
    marks.wanted[word] &= data;
  }
}

}  // namespace kestrane::logscan
