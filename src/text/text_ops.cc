#include "text/text_ops.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane::text {
namespace {

// A text argument holds what a 255-character text would hold: the rest is never looked at.
std::string_view Held(std::string_view text) {
  return text.substr(0, Line::kCapacity);
}

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
char Upcase(char c) {
  return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
char Downcase(char c) {
  return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The value of a digit in the given base, or -1 when c is none.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value;
}

}  // namespace

std::int16_t FindSubstring(std::string_view pattern, std::string_view text) {
  pattern = Held(pattern);
  text = Held(text);
  if (pattern.empty() || pattern.size() > text.size()) {
    return 0;
  }
  const std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<std::int16_t>(at + 1);
}

Line CopyChars(std::string_view text, std::int16_t index, std::int16_t count) {
  text = Held(text);
  // An index below 1 starts at the first character; unlike DeleteChars, the count stays.
  const std::int32_t from = index < 1 ? 1 : index;
  if (count <= 0 || from > static_cast<std::int32_t>(text.size())) {
    return {};
  }
  return Line(text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count)));
}

void DeleteChars(Line& text, std::int16_t index, std::int16_t count) {
  // Worked out in 32 bits: index -32768 would shorten a 16-bit count past its range.
  std::int32_t from = index;
  std::int32_t removed = count;
  if (from < 1) {
    removed -= 1 - from;
    from = 1;
  }
  const auto length = static_cast<std::int32_t>(text.size());
  if (from > length || removed <= 0) {
    return;
  }
  if (removed > length - from + 1) {
    removed = length - from + 1;
  }
  const std::string_view before = text.view();
  Line result(before.substr(0, static_cast<std::size_t>(from - 1)));
  result.Append(before.substr(static_cast<std::size_t>(from - 1 + removed)));
  text = result;
}

Line FitLeft(std::string_view text, std::uint8_t width, char fill) {
  Line result(Held(text).substr(0, width));
  while (result.size() < width) {
    result.Append(fill);
  }
  return result;
}

Line FitRight(std::string_view text, std::uint8_t width, char fill) {
  // A longer text keeps its left part here too: a cut number shows its leading digits.
  const std::string_view kept = Held(text).substr(0, width);
  Line result;
  for (std::size_t i = kept.size(); i < width; ++i) {
    result.Append(fill);
  }
  result.Append(kept);
  return result;
}

Line HeadChars(std::uint8_t count, std::string_view text) {
  return Line(Held(text).substr(0, count));
}

Line TailChars(std::uint8_t count, std::string_view text) {
  text = Held(text);
  if (count >= text.size()) {
    return Line(text);
  }
  return Line(text.substr(text.size() - count));
}

Line UpcaseText(std::string_view text) {
  Line result(Held(text));
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = Upcase(result[i]);
  }
  return result;
}

Line DowncaseText(std::string_view text) {
  Line result(Held(text));
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = Downcase(result[i]);
  }
  return result;
}

Line CapitalizeWords(std::string_view text) {
  Line result = DowncaseText(text);
  // Only a space starts a new word: 'mary-ann' stays 'Mary-ann'. A non-letter met while
  // waiting leaves the wait on, so '3com' gives '3Com'.
  bool capitalize = true;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (capitalize && IsLower(result[i])) {
      result[i] = Upcase(result[i]);
      capitalize = false;
    } else if (!capitalize && result[i] == ' ') {
      capitalize = true;
    }
  }
  return result;
}

Line RemoveChar(char mode, char ch, std::string_view text) {
  std::string_view kept = Held(text);
  const char selected = Upcase(mode);
  if (selected == 'L' || selected == 'B') {
    while (!kept.empty() && kept.front() == ch) {
      kept.remove_prefix(1);
    }
  }
  if (selected == 'R' || selected == 'B') {
    while (!kept.empty() && kept.back() == ch) {
      kept.remove_suffix(1);
    }
  }
  if (selected != 'A') {
    return Line(kept);
  }
  Line result;
  for (const char c : kept) {
    if (c != ch) {
      result.Append(c);
    }
  }
  return result;
}

Line TrimBlanks(std::string_view text) {
  text = Held(text);
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  return Line(text);
}

std::uint8_t CountWords(std::string_view text) {
  text = Held(text);
  bool between_words = true;
  std::uint8_t words = 0;
  for (const char c : text) {
    if (between_words && c != ' ') {
      ++words;
      between_words = false;
    } else if (!between_words && c == ' ') {
      between_words = true;
    }
  }
  return words;
}

std::uint8_t WordStart(std::uint8_t start, std::uint8_t n, std::string_view text) {
  text = Held(text);
  if (text.empty() || n == 0 || start > text.size()) {
    return 0;
  }
  // The walk begins between words whatever stands before start: a start inside a word
  // counts the rest of that word as word 1. CopyWords relies on it to find the word after
  // its range. Position 0 holds no character; the walk then begins at 1.
  bool between_words = true;
  std::uint8_t found = 0;
  for (std::size_t position = start < 1 ? 1 : start; position <= text.size(); ++position) {
    const char c = text[position - 1];
    if (between_words && c != ' ') {
      ++found;
      between_words = false;
      if (found == n) {
        return static_cast<std::uint8_t>(position);
      }
    } else if (!between_words && c == ' ') {
      between_words = true;
    }
  }
  return 0;
}

Line CopyWords(std::uint8_t first, std::uint8_t count, std::string_view text) {
  text = Held(text);
  if (text.empty() || count == 0) {
    return {};
  }
  const std::uint8_t begin = WordStart(1, first, text);
  if (begin == 0) {
    return {};
  }
  // Deliberately 8-bit: a count of 255 asks for word 0 after the range, which is never
  // found, so the range runs to the end of the text with its trailing spaces.
  const auto after = static_cast<std::uint8_t>(count + 1);
  const std::uint8_t next = WordStart(begin, after, text);
  std::size_t end = text.size();
  if (next != 0) {
    end = next - 1U;
    while (end > begin && text[end - 1] == ' ') {
      --end;
    }
  }
  return Line(text.substr(begin - 1U, end - (begin - 1U)));
}

Text<20> IntToText(std::int64_t value) {
  // Built from the right so that the most negative value needs no special case.
  char digits[20];
  std::size_t at = sizeof digits;
  const bool negative = value < 0;
  auto magnitude = static_cast<std::uint64_t>(value);
  if (negative) {
    magnitude = ~magnitude + 1;
  }
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) {
    digits[--at] = '-';
  }
  return Text<20>(std::string_view(digits + at, sizeof digits - at));
}

std::int16_t TextToNumber(std::string_view text) {
  text = Held(text);
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  std::uint64_t limit = 2147483647;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    limit = 0xFFFFFFFF;
    ++at;
  }
  if (at == text.size()) {
    return 0;  // empty, or a sign or "$" with no digits after it
  }
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) {
      return 0;  // a trailing space or any other character spoils the whole number
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) {
      return 0;
    }
  }
  // The number lives in 32 bits; the caller gets its low 16 bits read as signed, so
  // '70000' gives 4464 and '$FFFF' gives -1.
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) {
    bits = 0U - bits;
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFU));
}

}  // namespace kestrane::text
