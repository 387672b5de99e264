/*
 * Checks how a Text cuts, appends, resizes and compares, mostly at capacities of 3 to 12 so that
 * short literals reach the limit. Most results are read through view(), so a wrong length fails a
 * test just as a wrong character does. Each test builds its own texts and shares nothing with the
 * others.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kestrane {
namespace {

TEST(Text, AssignmentKeepsTheFirstCharactersThatFit) {
  struct Case {
    std::string value;
    std::string kept;
  };
  const Case kCases[] = {
      {"", ""},
      {"ABCD", "ABCD"},
      {"ABCDE", "ABCD"},
      {"ABCDEFGHIJ", "ABCD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    const Text<4> constructed(c.value);
    EXPECT_EQ(constructed.view(), c.kept);
    // Starts non-empty so that the "" case proves assignment resets the length: X and Y stay in
    // the array, but view() no longer reaches them.
    Text<4> assigned = "XY";
    assigned = c.value;
    EXPECT_EQ(assigned.view(), c.kept);
  }
}

TEST(Text, AFullTextHoldsTwoHundredFiftyFiveCharacters) {
  // 300 does not fit the 8-bit length: narrowed before the cut to N, it would become 44 instead of
  // 255.
  const std::string long_value(300, 'x');
  const Line line(long_value);
  EXPECT_EQ(line.size(), 255U);
  EXPECT_EQ(line.view(), std::string(255, 'x'));
}

TEST(Text, CopyingIntoASmallerFieldCuts) {
  const Line path = "C:\\FD\\INBOUND\\0001ABCD.MO1";
  const Text<12> field = path;
  EXPECT_EQ(field.view(), "C:\\FD\\INBOUN");
  Text<12> assigned;
  assigned = path;
  EXPECT_EQ(assigned.view(), "C:\\FD\\INBOUN");
}

TEST(Text, AppendKeepsWhatStillFits) {
  struct Case {
    std::string start;
    std::string appended;
    std::string result;
  };
  const Case kCases[] = {
      {"", "AB", "AB"},      {"AB", "CD", "ABCD"}, {"AB", "CDE", "ABCD"},
      {"ABCD", "E", "ABCD"}, {"ABC", "", "ABC"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.start + "+" + c.appended);
    Text<4> text(c.start);
    text.Append(c.appended);
    EXPECT_EQ(text.view(), c.result);
  }
  Text<3> chars;
  chars += 'a';
  chars += "bc";
  // The text is full, so the room is 3 - 3 = 0 and 'd' is dropped.
  chars += 'd';
  EXPECT_EQ(chars.view(), "abc");
}

TEST(Text, NulIsAnOrdinaryCharacter) {
  // The explicit 3 matters: built from the bare literal, the view would end at the NUL and hold
  // only "A".
  const std::string_view with_nul("A\0B", 3);
  Text<10> text(with_nul);
  EXPECT_EQ(text.size(), 3U);
  EXPECT_EQ(text[1], '\0');
  text.Append(std::string_view("\0", 1));
  EXPECT_EQ(text.view(), std::string_view("A\0B\0", 4));
}

TEST(Text, ResizeAfterWritingThroughDataIsCut) {
  Text<5> text;
  // Writing through data() leaves the length at 0; the characters show only after Resize.
  std::string_view("HELLO").copy(text.data(), 5);
  text.Resize(3);
  EXPECT_EQ(text.view(), "HEL");
  text.Resize(99);
  EXPECT_EQ(text.size(), 5U);
  text.Clear();
  EXPECT_TRUE(text.empty());
}

TEST(Text, ComparesByItsCharacters) {
  EXPECT_EQ(Text<5>("ABC"), Text<5>("ABC"));
  EXPECT_FALSE(Text<5>("ABC") == Text<5>("ABD"));
  EXPECT_TRUE(Text<5>("ABC") == std::string_view("ABC"));
  EXPECT_FALSE(Text<5>("ABC") == std::string_view("abc"));
  EXPECT_TRUE(Line("ABC") == "ABC");
  EXPECT_FALSE(Line("ABC") == "AB");
  // Across capacities nothing is cut before the comparison.
  EXPECT_TRUE(Text<5>("ABC") == Line("ABC"));
  // Cut to 5 characters first, "ABCDEF" would wrongly equal "ABCDE"; both operand orders are
  // tried.
  EXPECT_FALSE(Text<5>("ABCDE") == Line("ABCDEF"));
  EXPECT_FALSE(Line("ABCDEF") == Text<5>("ABCDE"));
}

}  // namespace
}  // namespace kestrane
