// The text operations that every line read and written passes through. They are pure:
// each works on its own copy of its arguments (at most 255 characters of each are looked
// at) and returns a new text of at most 255 characters. Out-of-range arguments give the
// empty text or 0, never a fault: a position beyond the text, a zero or negative count, a
// word number beyond the last word.
//
// Positions count from 1. Only the space separates words; a tab is part of a word. Only the
// ASCII letters change case. Widths and counts that are 8-bit wrap modulo 256 at the caller:
// a count of -1 arrives as 255, which HeadChars and TailChars take as the whole text.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace kestrane::text {

// First occurrence of pattern in text (exact case); 0 when pattern is empty, longer than
// text, or absent.
[[nodiscard]] std::int16_t FindSubstring(std::string_view pattern, std::string_view text);
// The characters from index on, at most count of them; an index below 1 counts as 1.
[[nodiscard]] Line CopyChars(std::string_view text, std::int16_t index, std::int16_t count);
// Removes up to count characters from index; an index below 1 shortens count by 1 - index.
void DeleteChars(Line& text, std::int16_t index, std::int16_t count);
// Exactly width characters: text at the left (FitLeft) or right (FitRight), the rest fill.
// A longer text is cut to its first width characters in both.
[[nodiscard]] Line FitLeft(std::string_view text, std::uint8_t width, char fill);
[[nodiscard]] Line FitRight(std::string_view text, std::uint8_t width, char fill);
[[nodiscard]] Line HeadChars(std::uint8_t count, std::string_view text);
[[nodiscard]] Line TailChars(std::uint8_t count, std::string_view text);
[[nodiscard]] Line UpcaseText(std::string_view text);
[[nodiscard]] Line DowncaseText(std::string_view text);
// Name casing: 'JOHN SMITH' gives 'John Smith', "-unknown-" gives '-Unknown-'.
[[nodiscard]] Line CapitalizeWords(std::string_view text);
// mode 'L' leading, 'R' trailing, 'B' both, 'A' every occurrence of ch (any letter case);
// any other mode returns text unchanged.
[[nodiscard]] Line RemoveChar(char mode, char ch, std::string_view text);
// Without leading and trailing characters of codes 0 to 32.
[[nodiscard]] Line TrimBlanks(std::string_view text);
[[nodiscard]] std::uint8_t CountWords(std::string_view text);
// Where the n-th word begins counting from position start; 0 when there is none.
[[nodiscard]] std::uint8_t WordStart(std::uint8_t start, std::uint8_t n, std::string_view text);
// From the start of word first through the end of word first + count - 1, inner blanks as
// they stand; when the range reaches the last word, trailing blanks are kept.
[[nodiscard]] Line CopyWords(std::uint8_t first, std::uint8_t count, std::string_view text);
[[nodiscard]] Text<20> IntToText(std::int64_t value);
// A signed 16-bit value: the low 16 bits of a decimal or "$"-hexadecimal number read into
// 32 bits; 0 for anything that is no number.
[[nodiscard]] std::int16_t TextToNumber(std::string_view text);

}  // namespace kestrane::text
