/*
 * Checks the letter and its stored netmail message against an in-memory DOS, from the wording of
 * the twelve lines down to the bytes of the 190-byte header. The fixture's tests mostly go through
 * ComposeReport, then read either the body it filled or the file it left in NETPATH. One
 * SysopReport lives through a whole test, so its next number and its stored failure carry over
 * from one letter to the next, and several tests depend on that. Tests that need a different
 * folder to start from build their own machine, and the number parsing and the Address line are
 * also tested without a report.
 */
#include "report/sysop_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "run/run_end.h"
#include "support/rig.h"

namespace kestrane::report {
namespace {

using testing::EndOf;

// The NULs are added by count, because a string built from a plain literal would end at the first
// one.
const std::string kTearLine = std::string("--- Kestrane v2.00 by Halvorick") + std::string(3, '\0');

// Pads with NULs up to the field's size, and would cut a longer text. The date shows the use: 19
// characters in a field of 20 leave one NUL behind them.
std::string Field(std::string_view text, std::size_t size) {
  std::string field(text);
  field.resize(size, '\0');
  return field;
}

// Low byte first, so 0x0201 becomes the bytes 01 02. The braces make a string of two characters;
// parentheses would select the constructor that takes a count and a character.
std::string Word(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Gives the numbered lines alone. Address, Note and ReleaseLine are separate members, so a test
// that compares a whole message has to put them in itself.
std::vector<std::string> BodyLines(const ReportBody& body) {
  std::vector<std::string> lines;
  for (std::size_t number = 1; number <= kReportLineCount; ++number) {
    lines.push_back(body.At(number));
  }
  return lines;
}

// The base class holds the machine, console, settings and log, and is constructed before the
// report member that keeps references to them.
class SysopReportTest : public ::testing::Test, protected testing::FdSystem {
 protected:
  // The name is in capitals so that the letter's "John" proves the change of case. Storing is on
  // by default; a test that looks at the body alone turns it off.
  SysopReportTest() {
    settings.SysopName = "JOHN SMITH";
    settings.OwnNet = 250;
    settings.OwnNode = 7;
    settings.NetMessage = true;
  }

  // The stored message's file name, empty when none was stored.
  std::string Compose(bool move_failed = false, std::string_view origin = "2:250/99",
                      std::string_view time = "05 MAY 02:01") {
    // The empty sender gives the Address line "-unknown-" even though the origin text holds an
    // address: the two lines come from separate arguments.
    return ComposeReport(report, move_failed, "C:\\FD\\IN\\FOO.ZIP", "C:\\FD\\BAD\\FOO.ZIP",
                         "FOO.ZIP", "1200", origin, time, {});
  }

  // The last braces are the empty body. The members after it keep their defaults: number 0, so the
  // first message searches NETPATH, and no failure.
  SysopReport report{dos, console, settings, activity, {}};
};

TEST_F(SysopReportTest, ComposesTheLetter) {
  settings.NetMessage = false;
  Compose();
  // The greeting takes the first word of the name alone, and "MAY" is recased to "May". Blank
  // lines hold one space, not nothing.
  EXPECT_EQ(
      BodyLines(report.Body),
      (std::vector<std::string>{
          "Dear John;", " ", "A file has failed the security check you set and has been moved from",
          "C:\\FD\\IN\\FOO.ZIP to C:\\FD\\BAD\\FOO.ZIP.", " ", "      Name:  FOO.ZIP",
          "      Size:  1200 bytes", "      From:  2:250/99", "      Time:  05 May 02:01", " ", " ",
          kTearLine}));
  // Without NETMESSAGE the letter goes nowhere.
  EXPECT_TRUE(dos.Names(kNetPath).empty());
  EXPECT_EQ(dos.Output(), "");
}

TEST_F(SysopReportTest, AFailedMoveAddsThePostscript) {
  settings.NetMessage = false;
  Compose(true);
  EXPECT_EQ(report.Body.At(10),
            "P.S. The above information may not be correct. The move function has");
  EXPECT_EQ(report.Body.At(11), "     failed, and I suspect an improper directory was specified.");
  // The next letter without it is blank there again: every line is written anew.
  Compose(false);
  EXPECT_EQ(report.Body.At(10), " ");
  EXPECT_EQ(report.Body.At(11), " ");
}

TEST_F(SysopReportTest, ANoteStandsOnALineOfItsOwnAfterTheText) {
  ComposeReport(report, false, "C:\\FD\\IN\\A.TIC", "C:\\FD\\BAD\\A.TIC", "A.TIC", "12", "2:250/11",
                "05 MAY 02:01", {}, "not password-protected");
  EXPECT_EQ(report.Body.Note, "not password-protected");
  const std::string message = dos.Content(Mail(1));
  EXPECT_NE(message.find("\r\n \r\nnot password-protected\r\n" + kTearLine + "\r\n"),
            std::string::npos);
  // The next letter without a note has none.
  Compose();
  EXPECT_EQ(report.Body.Note, "");
  // An empty sender never adds the password words, so "password" could only come from a note left
  // over from the first letter.
  EXPECT_EQ(dos.Content(Mail(2)).find("password"), std::string::npos);
}

TEST_F(SysopReportTest, AnUnknownSenderAndTimeReadUnknown) {
  settings.NetMessage = false;
  // "-unknown-" is put in before the words are capitalized, which is why these two lines show a
  // capital U and the Address line does not.
  Compose(false, "", "");
  EXPECT_EQ(report.Body.At(8), "      From:  -Unknown-");
  EXPECT_EQ(report.Body.At(9), "      Time:  -Unknown-");
}

TEST_F(SysopReportTest, TheLineOfThePathsIsKeptWholeAndTheOthersKeepEighty) {
  settings.NetMessage = false;
  const std::string source = "C:\\FD\\INBOUND\\FROM\\THE\\MAILER\\" + std::string(30, 'A') + ".ZIP";
  const std::string target =
      "C:\\FD\\QUARANTINE\\" + std::string(200, 'Q') + "\\" + std::string(30, 'A') + ".ZIP";
  const std::string name = std::string(100, 'N') + ".ZIP";
  ComposeReport(report, false, source, target, name, "1", std::string(90, 'X'), "y", {});
  // The target path alone is over 250 characters, so a cut at 80 would lose the file's name in
  // quarantine.
  EXPECT_EQ(report.Body.At(4), source + " to " + target + ".");
  // The label takes 13 characters, which leaves 67 of the name: the extension is gone here. The
  // From line likewise keeps 67 characters of its origin.
  EXPECT_EQ(report.Body.At(6), ("      Name:  " + name).substr(0, 80));
  EXPECT_EQ(report.Body.At(8), ("      From:  X" + std::string(89, 'x')).substr(0, 80));
}

TEST_F(SysopReportTest, AnEmptySysopGetsAnEmptyName) {
  settings.SysopName = "";
  Compose();
  EXPECT_EQ(report.Body.At(1), "Dear ;");
  // The addressee's field starts at byte 36, right behind the sender's name field of the same
  // size.
  EXPECT_EQ(dos.Content(Mail(1)).substr(36, 36), std::string(36, '\0'));
}

TEST_F(SysopReportTest, TheMessageIsTheStoredMessageLayout) {
  // Both bytes of each number are seen: 0x0201 and 0x0403.
  settings.OwnNet = 0x0201;
  settings.OwnNode = 0x0403;
  Compose();
  // The text fields take 36 + 36 + 72 + 20 = 164 bytes; the thirteen words after them take 26,
  // which makes 190.
  std::string expected = Field("Kestrane Report", 36) + Field("John Smith", 36) +
                         Field("Un-Authorized Mail", 72) + Field("05 May 91  02:04:09", 20);
  expected += Word(0);       // times read
  expected += Word(0x0403);  // destination node
  expected += Word(0x0403);  // origin node
  expected += Word(0);       // cost
  expected += Word(0x0201);  // origin net
  expected += Word(0x0201);  // destination net
  // Four zero words, the places for zones and points.
  expected += std::string(8, '\0');
  expected += Word(0);  // reply to
  expected += Word(1);  // private
  expected += Word(0);  // next reply
  ASSERT_EQ(expected.size(), 190u);
  expected += "\r\n";
  // The Address line is not among the twelve, so it is inserted by hand after the From line, where
  // the stored message has it.
  for (const std::string& line : BodyLines(report.Body)) {
    expected += line + "\r\n";
    if (line.starts_with("      From:  ")) {
      expected += "   Address:  -unknown-\r\n";
    }
  }
  EXPECT_EQ(dos.Content(Mail(1)), expected);
  // The header holds the time to the second, so this equality also needs the test machine's clock
  // to read the same at both calls.
  EXPECT_EQ(MessageHeader(dos, settings), expected.substr(0, 190));
  EXPECT_EQ(dos.Output(), "");
}

// The Address line tells the sender whole, however long: the From line is cut at 80
// characters, and a remote that chooses a long system name would cut its address off there.
TEST(AddressLine, TellsEveryAddressAndThePasswordWhole) {
  const std::string long_address = "2:250/99@" + std::string(200, 'd');
  struct Case {
    std::string what;
    std::vector<std::string> addresses;
    bool password_protected;
    std::string line;
  };
  // Without an address the function returns before it looks at the password, so the fourth row
  // does not mention one.
  const Case kCases[] = {
      {"a FrontDoor connect line", {"2:250/99@FIDONET"}, false, "   Address:  2:250/99@FIDONET"},
      {"a binkd session",
       {"2:250/11@fidonet", "2:250/12@fidonet", "21:1/100@fsxnet"},
       true,
       "   Address:  2:250/11@fidonet, 2:250/12@fidonet, 21:1/100@fsxnet, password-protected"},
      {"no sender", {}, false, "   Address:  -unknown-"},
      {"no address, but a password", {}, true, "   Address:  -unknown-"},
      {"a long address", {long_address}, false, "   Address:  " + long_address},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AddressLine({c.addresses, c.password_protected}), c.line);
  }
  // Its colon stands under the From line's.
  EXPECT_EQ(std::string("   Address:  ").find(':'), std::string("      From:  ").find(':'));
}

TEST_F(SysopReportTest, TheAddressLineFollowsTheFromLineAndIsNotCut) {
  // The text before the address is 66 characters long. With the 13 of the label that makes 79, so
  // just the "2" of the address still fits in the line.
  const std::string origin = "Harbour Light, Kiel - Official Backup Feed Of Your Hub, All Fine  " +
                             std::string("2:250/11@fidonet");
  // ReportedSender holds a span and not a copy, so the addresses need an owner that outlives the
  // call.
  const std::vector<std::string> addresses = {"2:250/11@FIDONET"};
  ComposeReport(report, false, "C:\\FD\\IN\\A.PKT", "C:\\FD\\BAD\\A.PKT", "A.PKT", "9", origin,
                "05 MAY 02:01", {addresses, false});
  // The From line ends in the first character of the address.
  EXPECT_EQ(report.Body.At(8), ("      From:  " + origin).substr(0, 80));
  EXPECT_TRUE(report.Body.At(8).ends_with("  2"));
  EXPECT_EQ(report.Body.Address, "   Address:  2:250/11@FIDONET");
  const std::string message = dos.Content(Mail(1));
  EXPECT_NE(message.find("\r\n" + report.Body.At(8) +
                         "\r\n   Address:  2:250/11@FIDONET\r\n      Time:  05 May 02:01\r\n"),
            std::string::npos)
      << message;
}

TEST_F(SysopReportTest, ALongSysopNameFillsTheWholeField) {
  settings.SysopName = "BARTHOLOMEW ALEXANDER MONTGOMERY FITZWILLIAMS";
  Compose();
  // The name is cut at exactly 36 characters, so the field has no NUL to end it and a reader must
  // go by its size.
  EXPECT_EQ(dos.Content(Mail(1)).substr(36, 36), "Bartholomew Alexander Montgomery Fit");
  EXPECT_EQ(report.Body.At(1), "Dear Bartholomew;");
}

TEST_F(SysopReportTest, TakesTheNextNumber) {
  struct Case {
    std::vector<std::string> present;
    int expected;
  };
  // README reads as 0 and -5 as negative, so neither raises the highest number above its start of
  // 0; 9.TXT does not match the pattern. The last row reaches 32767, the highest number that may
  // be used.
  const Case kCases[] = {
      {{}, 1},
      {{"1.MSG", "2.MSG", "7.MSG"}, 8},
      {{"README.MSG"}, 1},
      {{"README.MSG", "3.MSG"}, 4},
      {{"-5.MSG", "2.MSG"}, 3},
      {{"9.TXT", "2.MSG"}, 3},
      {{"32766.MSG"}, 32767},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.present));
    platform::MemoryDos machine;
    machine.AddDirectory(kNetPath);
    for (const std::string& name : c.present) {
      machine.AddFile(std::string(kNetPath) + "\\" + name, "old");
    }
    run::Console machine_console{machine};
    ActivityLog machine_activity{machine, machine_console, settings};
    SysopReport machine_report{machine, machine_console, settings, machine_activity, {}};
    ComposeReport(machine_report, false, "A", "B", "C", "1", "x", "y", {});
    // Exactly one file more, and the old contents below, show that the message went into a new
    // file and replaced nothing.
    EXPECT_EQ(machine.Names(kNetPath).size(), c.present.size() + 1);
    EXPECT_EQ(machine.Content(Mail(c.expected)).substr(0, 15), "Kestrane Report");
    for (const std::string& name : c.present) {
      EXPECT_EQ(machine.Content(std::string(kNetPath) + "\\" + name), "old");
    }
  }
}

TEST_F(SysopReportTest, TwoReportsAreTwoMessages) {
  // The message is built from the shared body at the time of storing, so the second letter's
  // postscript cannot reach the first file.
  Compose();
  Compose(true);
  EXPECT_NE(dos.Content(Mail(1)).find("      From:  2:250/99\r\n"), std::string::npos);
  EXPECT_EQ(dos.Content(Mail(1)).find("P.S."), std::string::npos);
  EXPECT_NE(dos.Content(Mail(2)).find("\r\nP.S. The above"), std::string::npos);
  EXPECT_EQ(dos.Names(kNetPath).size(), 2u);
}

TEST_F(SysopReportTest, SearchesNetPathOnceAndTakesTheNumbersAfter) {
  Compose();
  // Messages stored by others from now on are not searched for again; a number they took
  // is passed over, never written.
  dos.AddFile(Mail(5), "five");
  Compose();
  dos.AddFile(Mail(3), "three");
  Compose();
  // The names stand in the order the files were added. The second letter took 2, where a new
  // search would have found 5 and taken 6; the third found 3 taken and went on to 4.
  EXPECT_EQ(dos.Names(kNetPath),
            (std::vector<std::string>{"1.MSG", "5.MSG", "2.MSG", "3.MSG", "4.MSG"}));
  EXPECT_EQ(dos.Content(Mail(5)), "five");
  EXPECT_EQ(dos.Content(Mail(3)), "three");
  for (const int number : {1, 2, 4}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(dos.Content(Mail(number)).substr(0, 15), "Kestrane Report");
  }
  const std::vector<std::string>& calls = dos.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "FindFirst C:\\FD\\MAIL\\*.MSG"), 1);
}

TEST_F(SysopReportTest, AMessageThatAppearedIsNotOverwritten) {
  // A hidden message is not seen by the search, as a tosser's half-written one would not be,
  // but its name is taken all the same.
  dos.AddFile(Mail(7), "seven");
  dos.AddFile(Mail(8), "eight", platform::kHidden);
  // The search sees 7 and so tries 8 first; the exclusive create finds that name taken, and the
  // loop moves on to 9.
  Compose();
  EXPECT_EQ(dos.Content(Mail(8)), "eight");
  EXPECT_EQ(dos.Content(Mail(9)).substr(0, 15), "Kestrane Report");
}

TEST_F(SysopReportTest, NoMessageIsStoredPastTheLastNumber) {
  const std::string line = "No free message number in C:\\FD\\MAIL";
  // Two ways to run out. A visible 32767 makes the next number 32768, so the loop never starts; a
  // hidden one lets 32767 be tried, found taken and passed. The counter has 32 bits, so 32768 does
  // not wrap to a negative number.
  for (const bool hidden_last : {false, true}) {
    SCOPED_TRACE(hidden_last);
    platform::MemoryDos machine;
    machine.AddDirectory(kNetPath);
    if (hidden_last) {
      machine.AddFile(Mail(32766), "old");
      machine.AddFile(Mail(32767), "last", platform::kHidden);
    } else {
      machine.AddFile(Mail(32767), "last");
    }
    run::Console machine_console{machine};
    ActivityLog machine_activity{machine, machine_console, settings};
    SysopReport machine_report{machine, machine_console, settings, machine_activity, {}};
    ComposeReport(machine_report, false, "A", "B", "C", "1", "x", "y", {});
    EXPECT_EQ(machine.Names(kNetPath).size(), hidden_last ? 2u : 1u);
    EXPECT_EQ(machine.Content(Mail(32767)), "last");
    EXPECT_EQ(machine.Output(), line + "\r\n");
    EXPECT_EQ(machine.Content(kLogPath),
              "  \r\n----------  Sun 05 May 91, KESTRANE 2.00\r\n! 02:04:09  " + line + "\r\n");
  }
}

// A message that cannot be stored never stops the run here: the console and the activity
// log say so once, with the words the run-time error report gives the code, the error is
// kept for the end of the run, no later message is tried, and the messages stored before
// stay whole, with no partial one beside them.
TEST_F(SysopReportTest, AMessageThatCannotBeStoredStopsTheStoringOnly) {
  struct Case {
    std::string what;
    std::function<void()> fail;
    std::uint16_t code;
    std::string words;
  };
  // Each fault strikes the second message, after the first has settled the numbering; hence the
  // rows that name a file name Mail(2).
  const Case kCases[] = {
      {"NETPATH missing", [this] { settings.NetPath = "C:\\FD\\NOMAIL"; }, platform::kPathNotFound,
       "Path not found"},
      {"creation refused",
       [this] { dos.FailNext(platform::DosOp::Create, Mail(2), platform::kAccessDenied); },
       platform::kAccessDenied, "File access was denied"},
      // Room for only half of the second message.
      {"disk full",
       [this] {
         // Both letters have the same length, so the second is cut short. A short count is treated
         // as a write error even when the write itself reports none.
         dos.SetFreeSpace('C', static_cast<std::int64_t>(dos.Content(Mail(1)).size() / 2));
       },
       run::kDiskWriteError, "Unable to write to disk"},
      {"close failed",
       [this] { dos.FailNext(platform::DosOp::Close, Mail(2), platform::kInvalidHandle); },
       platform::kInvalidHandle, "Invalid file handle"},
      // A code without words of its own is named by its number.
      {"no words", [this] { dos.FailNext(platform::DosOp::Create, Mail(2), 8); }, 8,
       "Runtime Error #8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture's state for every row: the first message, then the fault.
    dos.ClearOutput();
    for (const std::string& name : dos.Names(kNetPath)) {
      (void)dos.Delete(std::string(kNetPath) + "\\" + name);
    }
    // The rows share one machine, so what the row before left must be undone: the small disk, the
    // wrong NETPATH and the kept failure, which would make the next Compose return at once. Number
    // 0 forces a new search, which finds the folder empty and starts again at 1.
    dos.SetFreeSpace('C', 10'000'000);
    settings.NetPath = kNetPath;
    report.NextMessageNumber = 0;
    report.StoreFailure = 0;
    report.StoreFailureHost.clear();
    const std::string stored = Compose();
    const std::string first = dos.Content(Mail(1));
    ASSERT_FALSE(first.empty());
    // Has to come after the first message is stored, since the disk-full row measures that
    // message.
    c.fail();
    const std::string not_stored = Compose();
    EXPECT_EQ(report.StoreFailure, c.code);
    EXPECT_EQ(stored, Mail(1));
    EXPECT_EQ(not_stored, "");
    EXPECT_EQ(dos.Output(), "Reports not stored: " + c.words + "\r\n");
    // Later files get no attempt, and nothing more is said of it.
    const std::size_t calls = dos.Calls().size();
    // With a good NETPATH again, a later message could be stored if it were tried, so the
    // unchanged count of calls shows that the kept failure alone holds it back, before the header
    // is even built.
    settings.NetPath = kNetPath;
    Compose();
    EXPECT_EQ(dos.Calls().size(), calls);
    EXPECT_EQ(dos.Output(), "Reports not stored: " + c.words + "\r\n");
    EXPECT_EQ(dos.Content(Mail(1)), first);
    // In the disk-full and close rows the second file had already been created, so its absence
    // here shows that it was deleted.
    EXPECT_EQ(dos.Names(kNetPath), std::vector<std::string>{"1.MSG"});
  }
  const std::string log = dos.Content(kLogPath);
  EXPECT_NE(log.find("  Reports not stored: Path not found\r\n"), std::string::npos) << log;
}

TEST(MessageNumberOf, ReadsTheNameBeforeItsFirstDot) {
  struct Case {
    std::string name;
    std::int16_t number;
  };
  // Numbers keep their low 16 bits: 32768 becomes -32768 and 65537 becomes 1. "12" has no dot, so
  // its position 0 less 1 wraps to 255 and the whole name is read; ".MSG" gives a count of 0 and
  // an empty text, which reads as 0.
  const Case kCases[] = {
      {"1.MSG", 1},     {"7.MSG", 7},      {"32767.MSG", 32767}, {"32768.MSG", -32768},
      {"65537.MSG", 1}, {"README.MSG", 0}, {"12", 12},           {"1.2.MSG", 1},
      {".MSG", 0},      {"7A.MSG", 0},     {"-3.MSG", -3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageNumberOf(c.name), c.number);
  }
}

TEST(HighestMessageNumber, CountsOnlyPlainNumberedMessages) {
  constexpr std::string_view kNetPath = testing::FdSystem::kNetPath;
  platform::MemoryDos dos;
  // A search that fails at its first call leaves the highest number at 0, the same answer as for
  // an empty folder.
  EXPECT_EQ(HighestMessageNumber(dos, kNetPath), 0);  // no such directory
  dos.AddDirectory(kNetPath);
  EXPECT_EQ(HighestMessageNumber(dos, kNetPath), 0);
  const std::string dir = std::string(kNetPath) + "\\";
  dos.AddFile(dir + "3.MSG", "");
  dos.AddFile(dir + "5.MSG", "", platform::kReadOnly);
  dos.AddFile(dir + "9.MSG", "", platform::kHidden);
  dos.AddFile(dir + "8.MSG", "", platform::kSystem);
  dos.AddDirectory(dir + "10.MSG");
  dos.AddFile(dir + "40000.MSG", "");  // reads as negative
  dos.AddFile(dir + "README.MSG", "");
  // Of the numbered entries the search passes over the hidden file, the system file and the
  // directory. 40000 is found but reads as 40000 - 65536 = -25536, below the start of 0, so the
  // read-only 5 wins.
  EXPECT_EQ(HighestMessageNumber(dos, kNetPath), 5);
}

}  // namespace
}  // namespace kestrane::report
