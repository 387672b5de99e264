#include "logscan/log_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "logscan/binkd_log.h"
#include "logscan/frontdoor_log.h"
#include "platform/memory_dos.h"

namespace kestrane::logscan {
namespace {

constexpr std::string_view kFrontDoor =
    "----------  Sat 04 May 91, FrontDoor 2.00\r\n"
    "+ 02:04:15  Harbour Light, Kiel  2:250/11@fidonet\r\n"
    "* 02:04:20  RCVD 0001ABCD.MO1 (151 bytes)\r\n";
constexpr std::string_view kBinkd =
    "\n+ 24 Mar 08:22:24 [2751] incoming session with hub.example.org [192.0.2.10]\n"
    "+ 24 Mar 08:22:25 [2751] rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)\n";

std::string WithLineFeeds(std::string_view text) {
  std::string lf;
  for (const char c : text) {
    if (c != '\r') {
      lf += c;
    }
  }
  return lf;
}

// The shape of a log of these bytes, read through a buffer of `block` bytes.
LogShape ShapeOf(const std::string& log, std::size_t block = 16384) {
  platform::MemoryDos dos;
  dos.AddFile("C:\\FD\\FD.LOG", log);
  std::vector<char> buffer(block);
  const std::optional<LogShape> shape = ReadLogShape(dos, "C:\\FD\\FD.LOG", buffer);
  EXPECT_TRUE(shape.has_value());
  return shape.value_or(LogShape{});
}

TEST(LogShape, TellsTheLinesOfEachFormat) {
  struct Case {
    std::string line;
    bool front_door;
    bool binkd;
  };
  const Case kCases[] = {
      {"+ 02:04:15  Harbour Light, Kiel  2:250/11@fidonet", true, false},
      {"* 02:04:20  RCVD 0001ABCD.MO1 (151 bytes)", true, false},
      {"! 04:31:02  Moved 00FA0002.TU0 to bad\\00FA0002.TU0", true, false},
      {"----------  Sat 04 May 91, FrontDoor 2.00", true, false},
      {"? 02:04:15  no mark of the mailer's", false, false},
      {"+ 2:04:15  the time cut short", false, false},
      {"+ 24 Mar 08:22:25 [2751] rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)", false, true},
      {"- 24 Mar 08:22:25 [2751] receiving 0001abcd.pkt (3 byte(s), off 0)", false, true},
      {"   4 Mar 08:22:25 [12] a blank mark and a day without its 0", false, true},
      {"+ 24 Mar 08:22:25 2751 no brackets", false, false},
      {"+ 24 123 08:22:25 [2751] a month of digits", false, false},
      {"x 24 Mar 08:22:25 [2751] no mark of binkd's", false, false},
      {"", false, false},
      {"Jan  3 05:49:01 host kestrane: a syslog line", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FrontDoorLog::IsOwnLine(c.line), c.front_door);
    EXPECT_EQ(BinkdLog::IsOwnLine(c.line), c.binkd);
  }
}

TEST(LogShape, NamesTheFormatThatALogOfAnotherLooksLike) {
  struct Case {
    std::string name;
    std::string log;
    run::LogFormat format;
    std::string mismatch;
  };
  const std::string kNoFrontDoor =
      "LOGFILE holds no line of a FrontDoor log, which begins with a mark and the time "
      "(\"* 02:04:20  RCVD ...\")";
  const std::string kNoBinkd =
      "LOGFILE holds no line of a binkd log, which begins with a mark, the date and time and "
      "the process id (\"+ 24 Mar 08:22:25 [2751] rcvd: ...\")";
  const Case kCases[] = {
      {"frontdoor", std::string(kFrontDoor), run::LogFormat::FrontDoor, ""},
      {"binkd", std::string(kBinkd), run::LogFormat::Binkd, ""},
      {"a binkd log read as FrontDoor's", std::string(kBinkd), run::LogFormat::FrontDoor,
       "LOGFILE looks like a binkd log: set LOG_FORMAT BINKD"},
      {"a FrontDoor log read as binkd's", std::string(kFrontDoor), run::LogFormat::Binkd,
       "LOGFILE looks like a FrontDoor log: set LOG_FORMAT FRONTDOOR"},
      {"a FrontDoor log with LF line ends", WithLineFeeds(kFrontDoor), run::LogFormat::FrontDoor,
       "LOGFILE's lines end with LF: a FrontDoor log ends them with CR LF"},
      // binkd's reader takes CR LF lines as well.
      {"a binkd log with CR LF line ends", "+ 24 Mar 08:22:25 [2751] addr: 2:250/11@fidonet\r\n",
       run::LogFormat::Binkd, ""},
      {"empty", "", run::LogFormat::FrontDoor, ""},
      {"blank lines and a Ctrl-Z", "\r\n  \r\n\x1a", run::LogFormat::Binkd, ""},
      {"neither", "hello\r\nworld\r\n", run::LogFormat::FrontDoor, kNoFrontDoor},
      {"neither, as binkd's", "hello\nworld\n", run::LogFormat::Binkd, kNoBinkd},
      // One line of the format is enough, among any number of others.
      {"one FrontDoor line among binkd's",
       std::string(kBinkd) + "\r\n! 08:31:02  Moved A.PKT to BAD\\A.PKT\r\n" + std::string(kBinkd),
       run::LogFormat::FrontDoor, ""},
      {"a last line without its CR", "junk\r\n+ 02:04:15  Hub  2:250/11@fidonet",
       run::LogFormat::FrontDoor, ""},
      // The FrontDoor reader starts a line only after a CR: what follows a LF alone is the
      // same line to it, so a CR at the end of the log makes no LF log readable.
      {"a LF log ended by a CR", WithLineFeeds(kFrontDoor) + "+ 02:04:25  Session completed\r\n",
       run::LogFormat::FrontDoor,
       "LOGFILE's lines end with LF: a FrontDoor log ends them with CR LF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShapeMismatch(ShapeOf(c.log), c.format), c.mismatch);
    // Blocks of any size give the same shape, a line end split between two of them too.
    EXPECT_EQ(ShapeMismatch(ShapeOf(c.log, 3), c.format), c.mismatch);
  }
}

// Only the last MiB counts, from its first whole line: a log that the mailer writes in
// another format now is read by its newest lines.
TEST(LogShape, LooksAtTheLastMibibyteFromItsFirstWholeLine) {
  std::string old_binkd;
  while (old_binkd.size() < kShapeTailBytes) {
    old_binkd += kBinkd;
  }
  std::string tail_of_junk;
  while (tail_of_junk.size() < kShapeTailBytes) {
    tail_of_junk += "junk\r\n";
  }
  EXPECT_EQ(ShapeMismatch(ShapeOf(old_binkd + tail_of_junk), run::LogFormat::Binkd),
            "LOGFILE holds no line of a binkd log, which begins with a mark, the date and time "
            "and the process id (\"+ 24 Mar 08:22:25 [2751] rcvd: ...\")");
  EXPECT_EQ(ShapeMismatch(ShapeOf(tail_of_junk + old_binkd), run::LogFormat::Binkd), "");
  // The one FrontDoor line stands at the tail's start: it counts when a line end comes right
  // before it, and is the rest of a line begun before the tail when none does.
  std::string tail = "* 02:04:20  RCVD 0001ABCD.MO1 (151 bytes)\r\n";
  while (tail.size() < kShapeTailBytes) {
    tail += "junk\r\n";
  }
  tail.resize(kShapeTailBytes);
  EXPECT_EQ(ShapeMismatch(ShapeOf("junk\r" + tail), run::LogFormat::FrontDoor), "");
  EXPECT_EQ(ShapeMismatch(ShapeOf("junk " + tail), run::LogFormat::FrontDoor),
            "LOGFILE holds no line of a FrontDoor log, which begins with a mark and the time "
            "(\"* 02:04:20  RCVD ...\")");
}

TEST(LogShape, HasNoneForALogThatCannotBeRead) {
  platform::MemoryDos dos;
  std::array<char, 64> buffer{};
  EXPECT_FALSE(ReadLogShape(dos, "C:\\FD\\NONE.LOG", buffer).has_value());
  dos.AddFile("C:\\FD\\FD.LOG", std::string(kFrontDoor));
  dos.FailNext(platform::DosOp::Read, 5);
  EXPECT_FALSE(ReadLogShape(dos, "C:\\FD\\FD.LOG", buffer).has_value());
}

}  // namespace
}  // namespace kestrane::logscan
