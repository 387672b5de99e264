/*
 * Checks with tables of sample log lines how one line of a binkd log is read: which kind it is,
 * which fields it yields, and which key its PID gives. Three of the tests hand their rows to
 * ExpectParsed, which runs ParseBinkdLine and compares the fields; for a recognised kind it also
 * asks Marked whether the block scan would pick the line out, so the scan and the parser are held
 * to agree. The last test goes past the parser and compares two ways of computing a PID's key. The
 * tests share no state, so rows can be added in any order.
 */
#include "logscan/binkd_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logscan/binkd_marks.h"

namespace kestrane::logscan {
namespace {

using Kind = BinkdLineKind;

// One line and what it must parse to. Rows are filled by position, so a later field needs "" for
// those skipped before it. A field left out is still compared and claims that the parser leaves it
// empty, except the PID of an Other row, which is not looked at.
struct Case {
  std::string line;
  Kind kind;
  std::string pid = {};
  std::string host = {};
  // Escapes stay undecoded: "\x20" in the line is expected as the same four characters here.
  std::string name = {};
  std::string path = {};
  // Filled only for "addr:" and "rcvd:" lines. A "done (from ..." or "call to" line shows an
  // address too, yet must leave this empty.
  std::string address = {};
};

// Whether the block's marks want the line: the reader delivers it.
bool Marked(const std::string& line) {
  // The line breaks on both sides give the line a start and an end inside the block, even when it
  // is empty.
  const std::string block = "\n" + line + "\n";
  // One 64-bit word for each 64 bytes begun: a line of 62 bytes makes a block of 64 and needs one
  // word, a line of 63 makes 65 and needs two.
  std::vector<std::uint64_t> line_ends((block.size() + 63) / 64);
  // Starts as zeros, so a bit found below was set by the marking.
  std::vector<std::uint64_t> wanted(line_ends.size());
  MarkBinkdBlock(block, {line_ends, wanted});
  // The block holds a single line, so a bit anywhere speaks for it and its position need not be
  // checked.
  for (const std::uint64_t word : wanted) {
    if (word != 0) {
      return true;
    }
  }
  return false;
}

// Uses EXPECT throughout, so one run reports every field that differs and goes on to the next row.
void ExpectParsed(const Case& c, bool cut = false) {
  // All rows fail at the same source lines; the trace tells which row it was.
  SCOPED_TRACE(c.line);
  const BinkdLine parsed = ParseBinkdLine(c.line, cut);
  EXPECT_EQ(parsed.Kind, c.kind);
  // For an Other line the marks are not asked: the scan may let through a line that the parser
  // then turns down, but it must not hold back one the parser knows.
  if (c.kind != Kind::Other) {
    EXPECT_TRUE(Marked(c.line));  // the fast path lets it through
    EXPECT_EQ(parsed.Pid, c.pid);
    // The time is the same in every recognised row, without the level sign before it; a new row
    // must use it too.
    EXPECT_EQ(parsed.Time, "24 Mar 08:22:25");
  }
  // Compared for Other as well, so a line turned down halfway must not leave a part behind: "rcvd:
  // a.pkt (x, 3.00 CPS, 2:250/11)" has to give no name.
  EXPECT_EQ(parsed.Host, c.host);
  EXPECT_EQ(parsed.Name, c.name);
  EXPECT_EQ(parsed.Path, c.path);
  EXPECT_EQ(parsed.Address, c.address);
}

// The rows that look alike fix the order of the decisions: "rcvd: -> /inb/rcvd_" is a stored file
// named "rcvd:", while "rcvd: -> (10, ..." is the receipt of a file named "->". A stored path may
// hold blanks, and a carriage return at the end is not part of the address.
TEST(ParseBinkdLine, TellsTheLinesThatNameASender) {
  const Case kCases[] = {
      {"+ 24 Mar 08:22:25 [2751] incoming session with hub.example.org [192.0.2.10]",
       Kind::SessionStart, "2751", "hub.example.org"},
      {"+ 24 Mar 08:22:25 [2751] incoming session with 127.0.0.1", Kind::SessionStart, "2751",
       "127.0.0.1"},
      {"+ 24 Mar 08:22:25 [88] outgoing session with hub.example.org:24554 [192.0.2.10]",
       Kind::SessionStart, "88", "hub.example.org:24554"},
      {"+ 24 Mar 08:22:25 [88] call to 2:250/11@fidonet", Kind::SessionStart, "88"},
      {"+ 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet", Kind::Address, "2751", "", "", "",
       "2:250/11@fidonet"},
      {"+ 24 Mar 08:22:25 [2751] addr: 2:250/11.3@fidonet", Kind::Address, "2751", "", "", "",
       "2:250/11.3@fidonet"},
      {"+ 24 Mar 08:22:25 [2751] pwd protected session (MD5)", Kind::Protected, "2751"},
      {"+ 24 Mar 08:22:25 [2751] pwd protected session (plain text)", Kind::Protected, "2751"},
      {"+ 24 Mar 08:22:25 [2751] 0001abcd.pkt -> /var/spool/ftn/inb/0001abc0.pkt", Kind::Stored,
       "2751", "", "0001abcd.pkt", "/var/spool/ftn/inb/0001abc0.pkt"},
      {"+ 24 Mar 08:22:25 [2751] a.zip -> /srv/my inbound/a.zip", Kind::Stored, "2751", "", "a.zip",
       "/srv/my inbound/a.zip"},
      {"+ 24 Mar 08:22:25 [2751] rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)",
       Kind::Received, "2751", "", "0001abcd.pkt", "", "2:250/11@fidonet"},
      {"+ 24 Mar 08:22:25 [2751] rcvd: 0001abcd.pkt (3, 3.00 CPS)", Kind::Received, "2751", "",
       "0001abcd.pkt"},
      // The address follows the last comma that a blank follows, however far from the end.
      {"+ 24 Mar 08:22:25 [2751] rcvd: a.pkt (3, 3.00 CPS, 2:250/11,x)", Kind::Received, "2751", "",
       "a.pkt", "", "2:250/11,x"},
      {"+ 24 Mar 08:22:25 [2751] rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet,,,,,,,,,)",
       Kind::Received, "2751", "", "a.pkt", "", "2:250/11@fidonet,,,,,,,,,"},
      {"+ 24 Mar 08:22:25 [2751] done (from 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))",
       Kind::SessionEnd, "2751"},
      {"+ 24 Mar 08:22:25 [2751] done (to 2:250/11@fidonet, failed, S/R: 0/0 (0/0 bytes))",
       Kind::SessionEnd, "2751"},
      // A stored line's name is the remote's, escaped where it holds a blank: whatever it
      // looks like, the line is the stored line of that name, as binkd logs them.
      {"+ 24 Mar 08:22:25 [2751] rcvd: -> /inb/rcvd_", Kind::Stored, "2751", "",
       "rcvd:", "/inb/rcvd_"},
      {"+ 24 Mar 08:22:25 [2751] addr: -> /inb/addr_", Kind::Stored, "2751", "",
       "addr:", "/inb/addr_"},
      {"+ 24 Mar 08:22:25 [2751] -> -> /inb/->", Kind::Stored, "2751", "", "->", "/inb/->"},
      {"+ 24 Mar 08:22:25 [2751] done -> /inb/done", Kind::Stored, "2751", "", "done", "/inb/done"},
      {"+ 24 Mar 08:22:25 [2751] addr:\\x202:250/11@fidonet -> /inb/addr_ 2_250_11@fidonet",
       Kind::Stored, "2751", "", "addr:\\x202:250/11@fidonet", "/inb/addr_ 2_250_11@fidonet"},
      {"+ 24 Mar 08:22:25 [2751] pwd\\x20protected\\x20session\\x20(MD5) -> "
       "/inb/pwd protected session (MD5)",
       Kind::Stored, "2751", "", "pwd\\x20protected\\x20session\\x20(MD5)",
       "/inb/pwd protected session (MD5)"},
      {"+ 24 Mar 08:22:25 [2751] rcvd:\\x20x.pkt\\x20(1,\\x201.00\\x20CPS,\\x202:250/11@fidonet) "
       "-> "
       "/inb/rcvd_ x.pkt (1, 1.00 CPS, 2_250_11@fidonet)",
       Kind::Stored, "2751", "", "rcvd:\\x20x.pkt\\x20(1,\\x201.00\\x20CPS,\\x202:250/11@fidonet)",
       "/inb/rcvd_ x.pkt (1, 1.00 CPS, 2_250_11@fidonet)"},
      // The receipts of those files; a received line's shape is told by its size.
      {"+ 24 Mar 08:22:25 [2751] rcvd: -> (10, 10.00 CPS, 2:250/99@fidonet)", Kind::Received,
       "2751", "", "->", "", "2:250/99@fidonet"},
      {"+ 24 Mar 08:22:25 [2751] rcvd: rcvd: (10, 10.00 CPS, 2:250/99@fidonet)", Kind::Received,
       "2751", "", "rcvd:", "", "2:250/99@fidonet"},
      {"+ 24 Mar 08:22:25 [2751] rcvd: addr: (0, 0.00 CPS, 2:250/99@fidonet)", Kind::Received,
       "2751", "", "addr:", "", "2:250/99@fidonet"},
      {"\r", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet\r", Kind::Address, "2751", "", "", "",
       "2:250/11@fidonet"},
  };
  for (const Case& c : kCases) {
    ExpectParsed(c);
  }
}

// Near misses, each off in one place: text after the address, an empty value, a bare blank in a
// stored name, two blanks before the size, a level sign other than "+", or a damaged PID bracket.
TEST(ParseBinkdLine, LeavesOtherLinesAlone) {
  const Case kCases[] = {
      {"", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet (n/a or busy)", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] addr: ", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] already have 0001abcd.pkt (/inb/0001abcd.pkt, 7 byte(s))",
       Kind::Other},
      {"- 24 Mar 08:22:25 [2751] receiving 0001abcd.pkt (7 byte(s), off 0)", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] sent: /out/0001abcd.pkt (7, 7.00 CPS, 2:250/1@fidonet)",
       Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] two words -> /inb/x", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751]  -> /inb/x", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] x -> ", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] rcvd: ", Kind::Other},
      // A receipt tells the file's size first.
      {"+ 24 Mar 08:22:25 [2751] rcvd: a.pkt (3,)", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] rcvd: a.pkt (, 2:250/11)", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] rcvd: a.pkt (x, 3.00 CPS, 2:250/11)", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] rcvd: a.pkt (3, 3.00 CPS, 2:250/11", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751] rcvd: a.pkt  (3, 3.00 CPS, 2:250/11)", Kind::Other},
      // binkd's other levels: a remote's texts (level 3, "-"), errors, and the details of
      // level 4 and above, whatever the message looks like.
      {"- 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet", Kind::Other},
      {"- 24 Mar 08:22:25 [2751] pwd protected session (MD5)", Kind::Other},
      {"- 24 Mar 08:22:25 [2751] rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)", Kind::Other},
      {"- 24 Mar 08:22:25 [2751] 0001abcd.pkt -> /inb/0001abcd.pkt", Kind::Other},
      {"- 24 Mar 08:22:25 [2751] incoming session with hub.example.org [192.0.2.10]", Kind::Other},
      {"- 24 Mar 08:22:25 [2751] outgoing session with hub.example.org:24554", Kind::Other},
      {"- 24 Mar 08:22:25 [2751] call to 2:250/11@fidonet", Kind::Other},
      {"- 24 Mar 08:22:25 [2751] done (to 2:250/11@fidonet, failed, S/R: 0/0 (0/0 bytes))",
       Kind::Other},
      {"? 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet", Kind::Other},
      {"! 24 Mar 08:22:25 [2751] pwd protected session (MD5)", Kind::Other},
      {"  24 Mar 08:22:25 [2751] rcvd msg NUL addr: 2:250/11@fidonet", Kind::Other},
      {"  24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet", Kind::Other},
      {"x 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet", Kind::Other},
      {"++ 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet", Kind::Other},
      {"+ 24 Mar 08:22:25 [] addr: 2:250/11@fidonet", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751]addr: 2:250/11@fidonet", Kind::Other},
      {"+ 24 Mar 08:22:25 [2751", Kind::Other},
      {"+ 24 Mar 08:22:25 2751] addr: 2:250/11@fidonet", Kind::Other},
      {"! 08:22:25  Moved 0001ABCD.PKT to bad\\0001ABCD.PKT", Kind::Other},
      {"+ 08:22:25  Hub, Kiel  2:250/11@fidonet", Kind::Other},
      {"* 08:22:25  RCVD 0001ABCD.PKT", Kind::Other},
  };
  for (const Case& c : kCases) {
    ExpectParsed(c);
  }
}

// A value at the end of a cut line may be only its beginning, as 2:250/1 is of 2:250/11, so none
// is given. A stored line keeps its kind and name but loses its path; BinkdLog then files it as
// Place::Elsewhere, and its receipt yields no name.
TEST(ParseBinkdLine, ACutLineNamesNoFileAndNoAddress) {
  const Case kCases[] = {
      {"+ 24 Mar 08:22:25 [7] incoming session with h [192.0.2.1]", Kind::SessionStart, "7", "h"},
      {"+ 24 Mar 08:22:25 [7] pwd protected session (MD5)", Kind::Protected, "7"},
      {"+ 24 Mar 08:22:25 [7] done (from 2:250/11@fidonet, OK", Kind::SessionEnd, "7"},
      {"+ 24 Mar 08:22:25 [7] addr: 2:250/11@fidonet", Kind::Other},
      {"+ 24 Mar 08:22:25 [7] a.pkt -> /inb/a.pkt", Kind::Stored, "7", "", "a.pkt"},
      {"+ 24 Mar 08:22:25 [7] rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)", Kind::Other},
  };
  for (const Case& c : kCases) {
    // The texts are mostly whole lines: the flag alone must change the result, as with the "rcvd:"
    // row, whose shape is accepted when uncut.
    ExpectParsed(c, true);
  }
}

// The sessions go by the key of a PID: a line's quick reading of up to eight digits gives
// what the PID's text gives, its number, at every length and at the edges of a digit
// ("/" and ":" beside "0" and "9", the bytes that share a digit's high half); every other
// PID (longer, of other bytes, a threaded build's id) gives its text's hash, with the top
// bit set, which no number has.
TEST(PidKey, IsTheKeyOfThePidsText) {
  struct Case {
    std::string pid;
    // Leading zeros do not count, so "0007" and "7" share a key. The table expects numbers up to
    // 18 digits and a hash from 19 on, though 1234567890123456789 would still leave the top bit
    // clear.
    std::optional<std::uint64_t> number;  // none: a hash
  };
  const Case kCases[] = {
      {"0", 0},
      {"7", 7},
      {"0007", 7},
      {"2751", 2751},
      {"1234567", 1234567},
      {"12345678", 12345678},
      {"99999999", 99999999},
      {"00000000", 0},
      {"123456789", 123456789},
      {"4294967295", 4294967295},
      {"999999999999999999", 999999999999999999},
      {"1234567890123456789", std::nullopt},
      {"t1", std::nullopt},
      {"1a", std::nullopt},
      {"/", std::nullopt},
      {":", std::nullopt},
      {"1234567:", std::nullopt},
      {"/2345678", std::nullopt},
      {"12;4", std::nullopt},
      {"9?", std::nullopt},
      {"\xb7", std::nullopt},
      {"7 ", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const Case& c : kCases) {
    // With the empty message nothing follows the PID's bracket but a blank, so the key must not
    // depend on what comes after.
    for (const std::string message : {"addr: 2:250/11@fidonet", ""}) {
      const std::string line = "+ 24 Mar 08:22:25 [" + c.pid + "] " + message;
      SCOPED_TRACE(line);
      const std::size_t start = binkd::MessageStart(line);
      // Ends the whole test, since a start of 0 means no message was found and PidKey would have
      // no place to read back from.
      ASSERT_NE(start, 0u);
      EXPECT_EQ(binkd::PidKey(line, start), binkd::PidKeyOfText(c.pid));
      if (c.number) {
        // Agreement of the two readings is not enough, as both could be wrong alike; this pins the
        // value itself.
        EXPECT_EQ(binkd::PidKeyOfText(c.pid), *c.number);
      } else {
        // Only the top bit is left after the shift, so the hash may change as long as it keeps
        // that bit and cannot meet a number's key.
        EXPECT_NE(binkd::PidKeyOfText(c.pid) >> 63, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace kestrane::logscan
