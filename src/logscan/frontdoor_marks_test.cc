/*
 * Checks how FrontDoorMarks picks out of a block of log lines those that a rule may meet, and what
 * it says of them in the LineTexts that ApplyRules takes. A test builds a block, takes a filter
 * through NewBlock and MarkBlock, and then compares the bits in Marks with its table or asks
 * MayMeetRule about a line; where names are given, NameOnly comes before NewBlock. The table tests
 * repeat this for each kernel of the machine, so all of them must agree. The last two tests cover
 * lines of which the marks can tell nothing, and which must be passed on.
 */
#include "logscan/frontdoor_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check/inbound_scan.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/received_names.h"
#include "support/kernels.h"

namespace kestrane::logscan {
namespace {

// The lines of a block of CR LF lines, as the reader delivers them: each points into it.
std::vector<std::string_view> LinesOf(std::string_view block) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t end = block.find('\r', at);
    lines.push_back(block.substr(at, end - at));
    // Steps over the CR and the LF. The block has to end in CR LF: with no CR left, end is npos,
    // and npos + 2 wraps round to 1, which would start the walk over.
    at = end + 2;
  }
  return lines;
}

// The marks of one block, as the reader keeps them for the marks' pass.
struct Marks {
  // One bit for each byte of the block, rounded up to whole words: 130 bytes take (130 + 63) / 64
  // = 3 words. All bits start at zero.
  explicit Marks(std::string_view block)
      : line_ends((block.size() + 63) / 64), wanted(line_ends.size()) {}

  // What MarkBlock writes through these spans lands in the two vectors, where Marked reads it.
  LineMarks Spans() { return {line_ends, wanted}; }
  // The lowest bit of a word stands for its first byte: byte 70 is bit 6 of word 1.
  [[nodiscard]] bool Marked(const std::vector<std::uint64_t>& bits, std::size_t at) const {
    return ((bits[at / 64] >> (at % 64)) & 1) != 0;
  }

  // Must stay declared before wanted, whose initializer takes its size from this vector.
  std::vector<std::uint64_t> line_ends;
  std::vector<std::uint64_t> wanted;
};

TEST(FrontDoorMarks, TurnsDownOnlyTheLinesThatNoRuleCanMeet) {
  struct Case {
    std::string line;
    bool may_meet;
    // Expected of Sysop and SysopCertain alike: for a line of a marked block the marks settle the
    // question, and ApplyRules then skips IsSysopLine.
    bool sysop;
    bool keyword;
    bool connect = false;  // certainly a connect line
  };
  // Near misses stand beside the hits: "SYSOP-less P:" holds both ends of the mark but never
  // "SYSOP:" whole, and a "/" without the origin marker makes no connect line. In the line of more
  // than sixty-four bytes, the "/" falls in a later word of the bits than its marker, so the match
  // has to carry across words. No names are given here, so a received keyword counts wherever it
  // stands.
  const Case kCases[] = {
      {"# 02:04:09  RING", false, false, false},
      {"* 02:05:01  SENT 0001ABCD.MO1 (1234 bytes)", false, false, false},
      {"  02:05:02  CPS: 1200 (1234 bytes), 80% efficiency", false, false, false},
      {"----------  Sun 05 May 91, FrontDoor 2.00", true, false, false},
      {"x- the second character makes a date line", true, false, false},
      {"+ 02:04:15  Some BBS  2:250/11@fidonet", true, false, false, true},
      {"+ 02:04:34  Call duration 2 min, cost 10 units", false, false, false},
      {"+ 02:04:35  a slash at the very end /", true, false, false, true},
      {"+ 02:04:36  a slash far from the marker, in a line longer than sixty-four bytes: /", true,
       false, false, true},
      {"= 02:04:15  SyStEm sYsOp: Jane", true, true, false},
      {"* 02:05:01  RCVD 0001ABCD.MO1 (1234 bytes)", true, false, true},
      {"* 02:05:01  a rcvd word anywhere", true, false, true},
      {"= 02:04:15  SYSOP-less P: line", false, false, false},
      {"* 02:04:15  a / and no marker", false, false, false},
  };
  std::string block;
  for (const Case& c : kCases) {
    block += c.line + "\r\n";
  }
  run::Settings settings;
  for (const Kernel kernel : testing::MachineKernels()) {
    SCOPED_TRACE(testing::KernelName(kernel));
    FrontDoorMarks filter(settings, kernel);
    Marks marks(block);
    filter.NewBlock(block);
    ASSERT_TRUE(filter.MarkBlock(block, marks.Spans()));
    for (std::size_t at = 0; at < block.size(); ++at) {
      // Exactly the CR of each line is marked; its LF and all other bytes must stay clear.
      ASSERT_EQ(marks.Marked(marks.line_ends, at), block[at] == '\r') << at;
    }
    const std::vector<std::string_view> lines = LinesOf(block);
    ASSERT_EQ(lines.size(), std::size(kCases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(kCases[i].line);
      // The reader is to deliver exactly the lines that a rule may meet.
      bool wanted = false;
      // The lines point into the block, so the difference of the pointers is the line's place
      // among the bits.
      const auto begin = static_cast<std::size_t>(lines[i].data() - block.data());
      for (std::size_t at = begin; at < begin + lines[i].size(); ++at) {
        // Which byte of a line carries the mark is left open; one bit anywhere before its CR is
        // enough.
        wanted = wanted || marks.Marked(marks.wanted, at);
      }
      EXPECT_EQ(wanted, kCases[i].may_meet);
      LineTexts texts;
      ASSERT_EQ(filter.MayMeetRule(lines[i], texts), kCases[i].may_meet);
      // The texts are compared just for lines that are passed on, since ApplyRules has no use for
      // them otherwise.
      if (kCases[i].may_meet) {
        EXPECT_EQ(texts.Sysop, kCases[i].sysop);
        EXPECT_EQ(texts.SysopCertain, kCases[i].sysop);
        EXPECT_EQ(texts.Keyword, kCases[i].keyword);
        EXPECT_EQ(texts.ConnectCertain, kCases[i].connect);
      }
    }
  }
}

TEST(FrontDoorMarks, PassesOverReceivedFileLinesThatNameNoRecord) {
  // Each line against the inbound names A.ZIP, and A.ZIP and Q: a name shorter than the
  // tail that the marks compare first.
  struct Case {
    std::string line;
    bool may_meet;
    // Whether the received-file rule still has to look. It can be false on a line that is
    // delivered: "SYSOP: x RCVD B.ZIP" meets the sysop rule, but B.ZIP is no record.
    bool keyword;
    bool may_meet_with_q;
    bool keyword_with_q;
  };
  // The name compared is the word after the keyword, without its path and in any letter case:
  // "c:\in\a.zip" names A.ZIP, while "XA.ZIP" and "A.ZIPX" do not. Passing over a cut line loses
  // no file, as ApplyRules takes no name from one.
  const Case kCases[] = {
      {"* 02:05:01  RCVD A.ZIP (1234 bytes)", true, true, true, true},
      {"* 02:05:01  RCVD B.ZIP (1234 bytes)", false, false, false, false},
      {"* 02:05:01  rcvd c:\\in\\a.zip", true, true, true, true},
      {"* 02:05:01  RCVD x/A.ZIP", true, true, true, true},
      {"* 02:05:01  RCVD A.ZIPX", false, false, false, false},
      {"* 02:05:01  RCVD C:\\IN\\XA.ZIP (1 B)", false, false, false, false},
      {"* 02:05:01  RCVD C:\\A_LONG_PATH\\A.ZIP (1 B)", true, true, true, true},
      {"* 02:05:01  RCVD 0123456789AB.ZIP (1 B)", false, false, false, false},
      {"* 02:05:01  RCVD  a.zip (1 B)", true, true, true, true},
      {"* 02:05:01  RCVD c:\\q (1 B)", false, false, true, true},
      {"* 02:05:01  RCVD Q", false, false, true, true},
      {"* 02:05:01  RCVD ", false, false, false, false},
      {"* 02:05:01  RCVD", false, false, false, false},
      {"* 02:05:01  RCVDA.ZIP (1 B)", false, false, false, false},
      {"* 02:05:01  xRCVD B.ZIP (1 B)", false, false, false, false},
      // Which word the keyword is, and that a line was cut, the marks leave to the rule
      // when the word after the keyword names a record.
      {"* 02:05:01  RCVD A.ZIP " + std::string(250, 'x'), true, true, true, true},
      {"* 02:05:01  xRCVD A.ZIP (1 B)", true, true, true, true},
      {"* 02:05:01  SENT A.ZIP, RCVD A.ZIP", true, true, true, true},
      {"* 02:05:01  SENT A.ZIP, RCVD B.ZIP", false, false, false, false},
      {"* 02:05:01  RCVD B.ZIP " + std::string(250, 'x'), false, false, false, false},  // cut
      {"* 02:05:01  RCVD C:\\A.ZIP " + std::string(250, 'x'), false, false, false, false},
      {"= 02:05:01  SYSOP: x RCVD B.ZIP", true, false, true, false},
      {"+ 02:05:01  RCVD B.ZIP 2:250/1", true, false, true, false},
      {"x- 02:05:01  RCVD B.ZIP", true, false, true, false},
  };
  // A first line, which the reader always delivers, and the cases.
  std::string block = "# 02:04:09  RING\r\n";
  for (const Case& c : kCases) {
    block += c.line + "\r\n";
  }
  // Gives the last case other text behind it, so that it does not end the block.
  block += "# 02:04:09  RING and the sixteen bytes after the last case\r\n";
  for (const bool with_q : {false, true}) {
    check::InboundTable table;
    for (const char* name : {"A.ZIP", "Q"}) {
      check::InboundFile file;
      file.Name = name;
      if (with_q || file.Name != "Q") {
        table.Files.push_back(file);
      }
    }
    // Built once the table is filled, and declared outside the kernel loop so that it outlives
    // each filter that is handed its address.
    const ReceivedNames names(table);
    run::Settings settings;
    for (const Kernel kernel : testing::MachineKernels()) {
      SCOPED_TRACE(testing::KernelName(kernel));
      FrontDoorMarks filter(settings, kernel);
      filter.NameOnly(&names);
      Marks marks(block);
      filter.NewBlock(block);
      ASSERT_TRUE(filter.MarkBlock(block, marks.Spans()));
      const std::vector<std::string_view> lines = LinesOf(block);
      // The two more are the RING lines before and after the cases; the loop below leaves both
      // out, so line i belongs to case i - 1.
      ASSERT_EQ(lines.size(), std::size(kCases) + 2);
      for (std::size_t i = 1; i <= std::size(kCases); ++i) {
        const Case& c = kCases[i - 1];
        SCOPED_TRACE(c.line + (with_q ? ", with Q" : ""));
        bool wanted = false;
        const auto begin = static_cast<std::size_t>(lines[i].data() - block.data());
        for (std::size_t at = begin; at < begin + lines[i].size(); ++at) {
          wanted = wanted || marks.Marked(marks.wanted, at);
        }
        const bool may_meet = with_q ? c.may_meet_with_q : c.may_meet;
        EXPECT_EQ(wanted, may_meet);
        LineTexts texts;
        // Cut as the reader would cut it, since some cases run past kLongestLine. The view still
        // begins inside the block, which is how the filter can find its marks.
        ASSERT_EQ(filter.MayMeetRule(lines[i].substr(0, kLongestLine), texts), may_meet);
        if (may_meet) {
          EXPECT_EQ(texts.Keyword, with_q ? c.keyword_with_q : c.keyword);
        }
      }
    }
  }
}

TEST(FrontDoorMarks, PassesOverLinesThatALaterLineNotesOverBeforeANamingLine) {
  struct Case {
    std::string line;
    bool meets_rule;
    bool wanted_with_names;  // a later line notes over all it notes before a naming line
  };
  // With A.ZIP as the one record, the first connect line is noted over by the second before any
  // file is named, so it can be passed over. The second must stay, for "RCVD A.ZIP" comes before
  // the third. "SYSOP: John" goes because "RCVD B.ZIP" names no record and Joan follows; Joan
  // stays, as the late "SYSOP:" begins past the 255th character.
  const Case kCases[] = {
      {"----------  Sun 05 May 91, FrontDoor 2.00", true, true},
      {"+ 02:04:15  First BBS  2:250/1", true, false},
      {"+ 02:04:16  Second BBS  2:250/2", true, true},
      {"= 02:04:17  SYSOP: Jane", true, true},
      {"* 02:05:01  RCVD A.ZIP (1 B)", true, true},
      {"= 02:05:02  SYSOP: John", true, false},
      {"* 02:05:03  RCVD B.ZIP (1 B)", true, false},
      {"= 02:05:04  SYSOP: Joan", true, true},
      {"+ 02:05:05  Third BBS  2:250/3", true, true},
      {"x- a second date line", true, true},
      {"+ 02:05:06  Call duration 2 min", false, false},
      // "SYSOP:" only past what the reader delivers: no sysop line, and so none that notes
      // over the one before.
      {"= 02:05:07  " + std::string(250, 'x') + " SYSOP: late", true, true},
      {"# 02:05:08  RING", false, false},
  };
  // A first line, which the reader always delivers, and the cases.
  std::string block = "# 02:04:09  RING\r\n";
  for (const Case& c : kCases) {
    block += c.line + "\r\n";
  }
  check::InboundTable table;
  check::InboundFile file;
  file.Name = "A.ZIP";
  table.Files.push_back(file);
  const ReceivedNames names(table);
  for (const bool with_names : {false, true}) {
    run::Settings settings;
    for (const Kernel kernel : testing::MachineKernels()) {
      SCOPED_TRACE(testing::KernelName(kernel));
      FrontDoorMarks filter(settings, kernel);
      // Without names, each line that meets a rule is wanted, even "RCVD B.ZIP" and the connect
      // line that is soon noted over.
      filter.NameOnly(with_names ? &names : nullptr);
      Marks marks(block);
      filter.NewBlock(block);
      ASSERT_TRUE(filter.MarkBlock(block, marks.Spans()));
      const std::vector<std::string_view> lines = LinesOf(block);
      ASSERT_EQ(lines.size(), std::size(kCases) + 1);
      for (std::size_t i = 1; i < lines.size(); ++i) {
        const Case& c = kCases[i - 1];
        SCOPED_TRACE(c.line + (with_names ? ", with the names" : ""));
        bool wanted = false;
        const auto begin = static_cast<std::size_t>(lines[i].data() - block.data());
        for (std::size_t at = begin; at < begin + lines[i].size(); ++at) {
          wanted = wanted || marks.Marked(marks.wanted, at);
        }
        EXPECT_EQ(wanted, with_names ? c.wanted_with_names : c.meets_rule);
      }
    }
  }
}

TEST(FrontDoorMarks, PassesOnEveryLineOutsideTheBlock) {
  // A line put together from two blocks lies in the reader's own buffer: the marks of the
  // block know nothing of it.
  run::Settings settings;
  FrontDoorMarks filter(settings);
  const std::string block = "# 02:04:09  RING\r\n";
  // The same characters as the block's line, which meets no rule, but at another address: the
  // place of a line decides, not its text.
  const std::string elsewhere = "# 02:04:09  RING";
  Marks marks(block);
  filter.NewBlock(block);
  ASSERT_TRUE(filter.MarkBlock(block, marks.Spans()));
  LineTexts texts;
  EXPECT_TRUE(filter.MayMeetRule(elsewhere, texts));
  // Sysop without SysopCertain makes ApplyRules search the line itself with IsSysopLine.
  EXPECT_TRUE(texts.Sysop);
  EXPECT_FALSE(texts.SysopCertain);
  EXPECT_TRUE(texts.Keyword);
}

TEST(FrontDoorMarks, PassesOnEveryLineWhenTheKeywordHasNoPair) {
  run::Settings settings;
  // A single character holds no pair of neighbouring characters to look for.
  settings.ReceivedKeyword = "R";
  FrontDoorMarks filter(settings);
  const std::string block = "# 02:04:09  RING\r\n";
  Marks marks(block);
  filter.NewBlock(block);
  EXPECT_FALSE(filter.MarkBlock(block, marks.Spans()));  // so the reader delivers every line
  LineTexts texts;
  // The first 16 characters are the whole line without its CR LF. It lies inside the block, unlike
  // the line of the test before, and is still passed on because the block could not be marked.
  EXPECT_TRUE(filter.MayMeetRule(std::string_view(block).substr(0, 16), texts));
}

}  // namespace
}  // namespace kestrane::logscan
