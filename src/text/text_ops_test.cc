#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::text {
namespace {

TEST(CountWords, CountsRunsBetweenSpacesOnly) {
  struct Case {
    std::string text;
    int words;
  };
  const Case kCases[] = {
      {"", 0},     {"     ", 0},
      {"a", 1},    {"  a  b ", 2},
      {"a\tb", 1},  // a tab is part of a word
      {"\t", 1},   {"RCVD C:\\FD\\IN\\X.ZIP  x", 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(CountWords(c.text), c.words);
  }
}

TEST(CountWords, LooksAtTheFirst255CharactersOnly) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "a ";
  }
  EXPECT_EQ(CountWords(text), 128);  // 255 characters hold 128 one-letter words
}

TEST(WordStart, CountsWordsFromTheStartPosition) {
  struct Case {
    std::uint8_t start;
    std::uint8_t n;
    std::string text;
    int position;
  };
  const Case kCases[] = {
      {1, 1, "AB CD EF", 1}, {1, 2, "AB CD EF", 4},
      {1, 3, "AB CD EF", 7}, {1, 4, "AB CD EF", 0},
      {1, 1, "   X", 4},     {3, 1, "AB CD EF", 4},  // a start on a space finds the next word
      {2, 1, "AB CD EF", 2},  // a start inside a word counts its remainder as word 1
      {2, 2, "AB CD EF", 4}, {5, 2, "AB CD EF", 7},
      {8, 1, "AB CD EF", 8}, {9, 1, "AB CD EF", 0},  // start beyond the text
      {1, 0, "AB CD EF", 0},                         // word 0 is never found
      {1, 1, "", 0},         {1, 1, "    ", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " n " + std::to_string(c.n) + " '" + c.text +
                 "'");
    EXPECT_EQ(WordStart(c.start, c.n, c.text), c.position);
  }
}

TEST(CopyWords, TakesTheRangeWithItsInnerSpaces) {
  struct Case {
    std::uint8_t first;
    std::uint8_t count;
    std::string text;
    std::string result;
  };
  const Case kCases[] = {
      {2, 1, "INBOUND C:\\FD\\IN", "C:\\FD\\IN"},
      {2, 2, "SYSOP JOHN SMITH", "JOHN SMITH"},
      {2, 2, "A B   C D", "B   C"},
      {2, 1, "A B   C", "B"},    // the spaces before the next word are dropped
      {2, 1, "A B   ", "B   "},  // the range reaches the last word: trailing spaces stay
      {3, 1, "A B", ""},
      {0, 1, "A B", ""},
      {1, 1, "   X Y", "X"},  // leading spaces never appear
      {1, 0, "A B", ""},
      {1, 5, "A B", "A B"},        // a count past the last word takes the rest
      {1, 2, "A\tB C", "A\tB C"},  // a tab does not split
      {1, 1, "", ""},
      // The count wraps in 8 bits: 255 asks for word 0 after the range, which is never
      // found, so the range runs to the end, trailing spaces and all.
      {2, 255, "A B C  ", "B C  "},
      {1, 254, "A B C  ", "A B C  "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + " count " + std::to_string(c.count) + " '" +
                 c.text + "'");
    EXPECT_EQ(CopyWords(c.first, c.count, c.text).view(), c.result);
  }
}

TEST(FitLeft, PadsOnTheRightOrCutsToTheWidth) {
  struct Case {
    std::string text;
    std::uint8_t width;
    char fill;
    std::string result;
  };
  const Case kCases[] = {
      {"AB", 5, '.', "AB..."}, {"ABCDEF", 3, ' ', "ABC"}, {"ABC", 3, ' ', "ABC"},
      {"", 2, '-', "--"},      {"AB", 0, ' ', ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.text + "' width " + std::to_string(c.width));
    EXPECT_EQ(FitLeft(c.text, c.width, c.fill).view(), c.result);
  }
  EXPECT_EQ(FitLeft("A", 255, ' ').size(), 255U);
}

TEST(FitRight, PadsOnTheLeftOrKeepsTheLeftPart) {
  struct Case {
    std::string text;
    std::uint8_t width;
    char fill;
    std::string result;
  };
  const Case kCases[] = {
      {"7", 2, '0', "07"},  {"123", 2, '0', "12"},  // the left part is kept, as in FitLeft
      {"12", 2, '0', "12"}, {"7", 0, '0', ""},     {"", 3, ' ', "   "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.text + "' width " + std::to_string(c.width));
    EXPECT_EQ(FitRight(c.text, c.width, c.fill).view(), c.result);
  }
}

TEST(HeadAndTailChars, TakeTheEndsOfTheText) {
  struct Case {
    std::uint8_t count;
    std::string text;
    std::string head;
    std::string tail;
  };
  const Case kCases[] = {
      {2, "1991", "19", "91"},
      {5, "ab", "ab", "ab"},
      {0, "abc", "", ""},
      {3, "abc", "abc", "abc"},
      {255, "abc", "abc", "abc"},  // a count of -1 arrives as 255: the
                                   // whole text
      {1, "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " '" + c.text + "'");
    EXPECT_EQ(HeadChars(c.count, c.text).view(), c.head);
    EXPECT_EQ(TailChars(c.count, c.text).view(), c.tail);
  }
  const std::string long_text = std::string(255, 'a') + "bbbb";
  EXPECT_EQ(TailChars(2, long_text).view(), "aa");  // only the first 255 characters count
}

TEST(CaseChanges, TouchTheAsciiLettersOnly) {
  const std::string high = "\x80\x81\x9a\xe1\xff";
  EXPECT_EQ(UpcaseText("abc xyz 09 @[`{" + high).view(), "ABC XYZ 09 @[`{" + high);
  EXPECT_EQ(DowncaseText("ABC XYZ 09 @[`{" + high).view(), "abc xyz 09 @[`{" + high);
}

TEST(CapitalizeWords, StartsEachSpaceSeparatedWordWithACapital) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case kCases[] = {
      {"JOHN SMITH", "John Smith"},
      {"-unknown-", "-Unknown-"},
      {"3com", "3Com"},
      {"mary-ann", "Mary-ann"},
      {"o'BRIEN", "O'brien"},
      {"  two  spaces", "  Two  Spaces"},
      {"a\tb", "A\tb"},  // a tab is no word break
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CapitalizeWords(c.text).view(), c.result);
  }
}

TEST(RemoveChar, RemovesAsTheModeSelects) {
  struct Case {
    char mode;
    char ch;
    std::string text;
    std::string result;
  };
  const Case kCases[] = {
      {'a', ' ', " 2:250/ 11 ", "2:250/11"},  // the mode is taken in either case
      {'A', ' ', " 2:250/ 11 ", "2:250/11"},
      {'X', ' ', " 2:250/ 11 ", " 2:250/ 11 "},
      {'L', '0', "0070", "70"},
      {'l', '0', "0070", "70"},
      {'R', '0', "0070", "007"},
      {'B', '0', "0070", "7"},
      {'b', 'x', "xxxx", ""},
      {'A', 'x', "xaxxbx", "ab"},
      {'A', ' ', "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(1, c.mode) + " '" + c.text + "'");
    EXPECT_EQ(RemoveChar(c.mode, c.ch, c.text).view(), c.result);
  }
}

TEST(TrimBlanks, DropsCodesZeroToThirtyTwoAtBothEnds) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case kCases[] = {
      {"\t  abc\r", "abc"},
      {std::string("\0 a b\x1f", 6), "a b"},
      {"\t \r\n", ""},
      {"", ""},
      {"\x7f"
       "a\xff",
       "\x7f"
       "a\xff"},  // 127 and up are no blanks
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimBlanks(c.text).view(), c.result);
  }
}

TEST(FindSubstring, GivesTheFirstPositionOrZero) {
  struct Case {
    std::string pattern;
    std::string text;
    int position;
  };
  const Case kCases[] = {
      {"", "abc", 0},    {"abc", "ab", 0},    {"b", "abcb", 2}, {"B", "abcb", 0},  // exact case
      {"cb", "abcb", 3}, {"abcb", "abcb", 1}, {"x", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.pattern + "' in '" + c.text + "'");
    EXPECT_EQ(FindSubstring(c.pattern, c.text), c.position);
  }
  // Beyond the 255 characters a text holds nothing is found.
  EXPECT_EQ(FindSubstring("Z", std::string(255, 'a') + "Z"), 0);
}

TEST(DeleteChars, RemovesInPlaceWithinTheText) {
  struct Case {
    std::int16_t index;
    std::int16_t count;
    std::string result;
  };
  const Case kCases[] = {
      {0, 3, "cdef"},                       // index 0 shortens the count by 1
      {-1, 3, "bcdef"},                     // index -1 by 2
      {-2, 3, "abcdef"},                    // nothing left to remove
      {3, 100, "ab"},    {7, 1, "abcdef"},  // beyond the last character
      {6, 1, "abcde"},   {1, 0, "abcdef"},          {2, -1, "abcdef"},
      {2, 2, "adef"},    {-32768, 32767, "abcdef"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " count " + std::to_string(c.count));
    Line text = "abcdef";
    DeleteChars(text, c.index, c.count);
    EXPECT_EQ(text.view(), c.result);
  }
}

TEST(CopyChars, TakesFromTheIndexOn) {
  struct Case {
    std::int16_t index;
    std::int16_t count;
    std::string result;
  };
  const Case kCases[] = {
      {0, 2, "ab"},  // an index below 1 counts as 1; the count is not shortened
      {-5, 2, "ab"}, {4, 1, ""}, {2, 100, "bc"}, {1, 0, ""}, {1, -1, ""}, {3, 1, "c"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " count " + std::to_string(c.count));
    EXPECT_EQ(CopyChars("abc", c.index, c.count).view(), c.result);
  }
}

TEST(IntToText, WritesPlainDecimal) {
  struct Case {
    std::int64_t value;
    std::string text;
  };
  const Case kCases[] = {
      {0, "0"}, {7, "7"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483648LL, "-2147483648"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IntToText(c.value).view(), c.text);
  }
}

TEST(TextToNumber, ReadsDecimalAndHexIntoSixteenBits) {
  struct Case {
    std::string text;
    std::int16_t value;
  };
  const Case kCases[] = {
      {"", 0},
      {"  42", 42},
      {"42 ", 0},  // a trailing space spoils the number
      {"$1f", 31},
      {"$1F", 31},
      {"-7", -7},
      {"+7", 7},
      {"70000", 4464},
      {"40000", -25536},
      {"$FFFF", -1},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"-$", 0},
      {"+-5", 0},
      {" -5", -5},
      {"\t5", 0},  // only spaces may lead
      {"5 ", 0},
      {"   ", 0},
      {"1x", 0},
      {"$G", 0},
      {"-$10", -16},
      {"0", 0},
      {"00042", 42},
      {"2147483647", -1},  // 0x7FFFFFFF: its low 16 bits
      {"2147483648", 0},   // beyond 32 bits signed
      {"-2147483647", 1},
      {"99999999999", 0},
      {"$FFFFFFFF", -1},
      {"$00000000FFFF", -1},  // leading zeros add no bits
      {"$100000000", 0},      // beyond 32 bits
      {"$12345", 0x2345},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(TextToNumber(c.text), c.value);
  }
}

}  // namespace
}  // namespace kestrane::text
