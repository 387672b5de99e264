/*
 * Builds a small safe list from raw lines and checks which of them accept an address. The answers
 * are compared as finished text through MatchedLineText, so one expectation covers the line
 * number, the trimmed text and the session note. The list and its lines are passed separately,
 * which lets a test shorten one without the other.
 */
#include "main/address_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::main {
namespace {

std::vector<std::string> Texts(const std::vector<MatchedLine>& lines) {
  std::vector<std::string> texts;
  for (const MatchedLine& line : lines) {
    texts.push_back(MatchedLineText(line));
  }
  return texts;
}

TEST(MatchingLines, TellsEachLineOnceWithItsNumberInTheFile) {
  run::SafeListLines lines = {Line("ARCMAIL 2:250/*"), Line(" *.TIC SECURE 2:250/11.*  "),
                              Line("*.ZIP 2:251/1"), Line("*.PKT 2:250/11 2:250/*")};
  check::SafeList safe_list;
  check::BuildSafeList(lines, safe_list);
  EXPECT_EQ(Texts(MatchingLines(safe_list, lines, {7, 8, 9, 12}, "2:250/11@fidonet")),
            (std::vector<std::string>{
                "Line 7: ARCMAIL 2:250/* (any session)",
                "Line 8: *.TIC SECURE 2:250/11.* (password-protected sessions only)",
                "Line 12: *.PKT 2:250/11 2:250/* (any session)"}));
  EXPECT_TRUE(MatchingLines(safe_list, lines, {7, 8, 9, 12}, "1:1/1").empty());
  // A line without a number in the file shows 0, and an entry without its line none.
  EXPECT_EQ(Texts(MatchingLines(safe_list, lines, {7}, "2:251/1")),
            (std::vector<std::string>{"Line 0: *.ZIP 2:251/1 (any session)"}));
  lines.resize(2);
  EXPECT_EQ(Texts(MatchingLines(safe_list, lines, {7, 8}, "2:250/11")),
            (std::vector<std::string>{
                "Line 7: ARCMAIL 2:250/* (any session)",
                "Line 8: *.TIC SECURE 2:250/11.* (password-protected sessions only)"}));
}

}  // namespace
}  // namespace kestrane::main
