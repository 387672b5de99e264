// The text operations that take counts and positions, with any arguments and any text:
// every result holds at most 255 characters, comes from the text where it should, and
// agrees with a plain model of the operation written from its rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/text.h"
#include "text/text_ops.h"

namespace kestrane::fuzz {
namespace {

using text::CopyChars;
using text::CopyWords;
using text::DeleteChars;
using text::FitLeft;
using text::FitRight;
using text::HeadChars;
using text::TailChars;
using text::TextToNumber;
using text::WordStart;

// The operations look at the first 255 characters of a text and at nothing else.
std::string_view Held(std::string_view text) {
  return text.substr(0, 255);
}

// WordStart by its rules: walk from start with the flag "between words" set, count the
// non-blank characters met while it is set.
std::uint8_t ModelWordStart(std::uint8_t start, std::uint8_t n, std::string_view text) {
  if (text.empty() || n == 0 || start > text.size()) {
    return 0;
  }
  // The flag starts set, so a start inside a word counts as word 1: in "abcd ef" with start 3, n =
  // 1 gives 3 and n = 2 gives 6.
  bool between = true;
  int found = 0;
  // Positions count from 1, and start 0 is taken as 1. An 8-bit p could never pass a text size of
  // 255, so the loop would not end.
  for (std::size_t p = start == 0 ? 1 : start; p <= text.size(); ++p) {
    if (between && text[p - 1] != ' ') {
      between = false;
      if (++found == n) {
        return static_cast<std::uint8_t>(p);
      }
    } else if (!between && text[p - 1] == ' ') {
      between = true;
    }
  }
  return 0;
}

std::string ModelCopyWords(std::uint8_t first, std::uint8_t count, std::string_view text) {
  if (text.empty() || count == 0) {
    return {};
  }
  const std::uint8_t b = ModelWordStart(1, first, text);
  if (b == 0) {
    return {};
  }
  // Word `first` counts as 1 from b, so word count + 1 is the one after the piece. A count of 255
  // wraps to 0, which gives 0 as if no word followed.
  const std::uint8_t e0 = ModelWordStart(b, static_cast<std::uint8_t>(count + 1), text);
  std::size_t e = text.size();
  // Blanks after the piece go when another word follows, and stay when it runs to the end of the
  // text: in "ab  cd  ", word 1 gives "ab" (e falls from 4 to 2) and word 2 gives "cd  ".
  if (e0 != 0) {
    e = e0 - 1U;
    while (e > b && text[e - 1] == ' ') {
      --e;
    }
  }
  return std::string(text.substr(b - 1U, e - (b - 1U)));
}

// TextToNumber by its rules, with the value kept as an exact integer.
std::int16_t ModelTextToNumber(std::string_view text) {
  std::size_t at = 0;
  // Blanks are skipped in front only; one after the digits is no digit and makes the result 0.
  while (at < text.size() && text[at] == ' ') {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at++] == '-';
  }
  const bool hex = at < text.size() && text[at] == '$';
  at += hex ? 1 : 0;
  if (at == text.size()) {
    return 0;
  }
  unsigned long long value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) {
      return 0;
    }
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Testing after each digit keeps value from overflowing its own type. A number past the limit
    // gives 0 and is not cut: 2147483648 gives 0, while $FFFFFFFF passes and ends as -1.
    if (value > (hex ? 0xFFFFFFFFULL : 2147483647ULL)) {
      return 0;
    }
  }
  // The low 16 bits are kept and read as signed: 40000 gives -25536 and -40000 gives 25536. The
  // outer mask turns the 0x10000 of a negative zero back into 0.
  const unsigned long long low = (negative ? (0x10000ULL - (value & 0xFFFF)) : value) & 0xFFFF;
  return static_cast<std::int16_t>(low >= 0x8000 ? static_cast<long long>(low) - 0x10000
                                                 : static_cast<long long>(low));
}

void CheckCopyChars(std::string_view held, std::int16_t index, std::int16_t count,
                    std::string_view text) {
  const Line result = CopyChars(text, index, count);
  // An index below 1 moves to 1 and the count stays whole: index -2 with count 5 copies characters
  // 1 to 5.
  const long from = index < 1 ? 1 : index;
  std::string expected;
  if (count > 0 && from <= static_cast<long>(held.size())) {
    expected = held.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
  }
  FUZZ_REQUIRE(result.size() <= 255);
  FUZZ_REQUIRE(result.view() == expected);
}

void CheckDeleteChars(std::string_view held, std::int16_t index, std::int16_t count) {
  Line edited(held);
  DeleteChars(edited, index, count);
  long from = index;
  long removed = count;
  if (from < 1) {
    // Unlike in CopyChars, positions before the text use up the count: index -2 with count 5
    // covers -2 to 2, so 3 come off and characters 1 and 2 go.
    removed -= 1 - from;
    from = 1;
  }
  std::string expected(held);
  // erase throws when the position is past the end, and a negative removed, cast to size_t, would
  // erase the whole rest.
  if (from <= static_cast<long>(held.size()) && removed > 0) {
    expected.erase(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(removed));
  }
  FUZZ_REQUIRE(edited.view() == expected);
}

void CheckFits(std::string_view held, std::uint8_t width, char fill, std::string_view text) {
  // Both fits keep the front of the text: "abc" filled with '.' gives "abc.." and "..abc" in width
  // 5, and "ab" from both in width 2.
  const std::string_view kept = held.substr(0, width);
  const Line left = FitLeft(text, width, fill);
  FUZZ_REQUIRE(left.size() == width);
  FUZZ_REQUIRE(left.view().substr(0, kept.size()) == kept);
  FUZZ_REQUIRE(left.view().substr(kept.size()).find_first_not_of(fill) == std::string_view::npos);
  const Line right = FitRight(text, width, fill);
  FUZZ_REQUIRE(right.size() == width);
  FUZZ_REQUIRE(right.view().substr(width - kept.size()) == kept);
  FUZZ_REQUIRE(right.view().substr(0, width - kept.size()).find_first_not_of(fill) ==
               std::string_view::npos);
}

void CheckHeadTail(std::string_view held, std::uint8_t count, std::string_view text) {
  const Line head = HeadChars(count, text);
  FUZZ_REQUIRE(head.view() == held.substr(0, count));
  const Line tail = TailChars(count, text);
  // The tail is counted from the end of held: for a text of 300 characters and count 10 it is
  // characters 246 to 255. Testing count first keeps the subtraction from wrapping.
  FUZZ_REQUIRE(tail.view() == (count >= held.size() ? held : held.substr(held.size() - count)));
}

void CheckWords(std::string_view held, std::uint8_t a, std::uint8_t b, std::string_view text) {
  const std::uint8_t start = WordStart(a, b, text);
  FUZZ_REQUIRE(start == ModelWordStart(a, b, held));
  if (start != 0) {
    // A real word start: a character that is no blank, at the start position itself or
    // after a blank.
    FUZZ_REQUIRE(start <= held.size() && start >= a);
    FUZZ_REQUIRE(held[start - 1] != ' ');
    // The order matters: start 1 comes only from a = 0 or 1, where the first test holds, so
    // held[start - 2] is not read before the text.
    FUZZ_REQUIRE(start == (a == 0 ? 1 : a) || held[start - 2] == ' ');
  }
  const Line words = CopyWords(a, b, text);
  FUZZ_REQUIRE(words.size() <= 255);
  FUZZ_REQUIRE(words.empty() || held.find(words.view()) != std::string_view::npos);
  FUZZ_REQUIRE(words.view() == ModelCopyWords(a, b, held));
  if (!words.empty()) {
    FUZZ_REQUIRE(words[0] != ' ');
  }
}

}  // namespace
}  // namespace kestrane::fuzz

// Input: two 16-bit arguments, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane::fuzz;
  Input input(data, size);
  const auto first = static_cast<std::int16_t>(input.Word());
  const auto second = static_cast<std::int16_t>(input.Word());
  const std::string_view text = input.Rest();
  const std::string_view held = Held(text);
  const auto a = static_cast<std::uint8_t>(first);
  const auto b = static_cast<std::uint8_t>(second);

  // The operations get the whole text and the models the held part, so a result that depended on
  // character 256 or later would fail the comparison.
  CheckCopyChars(held, first, second, text);
  CheckDeleteChars(held, first, second);
  CheckFits(held, a, static_cast<char>(b), text);
  CheckHeadTail(held, a, text);
  CheckWords(held, a, b, text);
  FUZZ_REQUIRE(TextToNumber(text) == ModelTextToNumber(held));
  return 0;
}
