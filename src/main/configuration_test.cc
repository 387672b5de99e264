/*
 * Runs the configuration reader on small files held by an in-memory DOS machine and checks what
 * comes out: settings, safe-list lines, screen output, tones and the way the run ends. A test puts
 * a file on the machine, calls ReadConfiguration through the fixture or on a fresh machine of its
 * own, and compares. Keyword lines change run::Settings until a SAFELIST line; the lines after it
 * that are not blank go to the list as read. EndOf hands back an ended run as a run::RunEnd, so a
 * test can check its exit code and carry on. With the /C switch the order counts: the switch first
 * puts the file's name into the settings, and the later reading opens that file.
 */
#include "main/configuration.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "main/driver.h"
#include "main/options.h"
#include "platform/memory_dos.h"
#include "report/activity_log.h"
#include "run/exit_codes.h"
#include "run/file_utils.h"
#include "run/run_end.h"
#include "support/rig.h"

namespace kestrane::main {
namespace {

using testing::EndOf;

// The default configuration's name in the in-memory machine's current directory, where a reading
// without a /C switch finds it.
constexpr std::string_view kConfigPath = "C:\\KESTRANE.CFG";

// Takes the file that a DOS-style first argument ("/Cname") names, as a run takes it.
void ApplyConfigSwitch(platform::Dos& dos, run::Console& console, run::Settings& settings,
                       const std::string& argument) {
  // This settles the name in the settings and reads no keyword; a test that wants the file's
  // values calls Read() afterwards.
  ApplyConfigFile(dos, console, settings, ConfigFileOf(ParseCommandLine({argument}).Parsed));
}

// The tones of `times` calls of a signal, as the in-memory speaker records them.
std::vector<platform::Tone> TonesOf(void (run::Console::*signal)(), int times) {
  // A machine of its own keeps the expected tones apart from those that the tested run has
  // sounded.
  platform::MemoryDos reference;
  run::Console console(reference);
  for (int i = 0; i < times; ++i) {
    (console.*signal)();
  }
  return reference.Tones();
}

// The rig supplies dos, console, activity and settings, and the fixture adds what a reading fills
// or works in. These objects live for one test, so two calls of Read() in a test work on the same
// settings.
class Configuration : public ::testing::Test, protected testing::RunRig {
 protected:
  // Reads `content` as the default configuration file in the current directory.
  void ReadFrom(const std::string& content) {
    dos.AddFile(kConfigPath, content);
    Read();
  }
  void Read() { ReadConfiguration(dos, console, activity, settings, lines, buffer); }
  // The settings that a configuration file of `content` gives on a fresh machine.
  run::Settings FreshSettings(const std::string& content) {
    // The settings are declared before the activity log because the log is built on them, as it is
    // on the machine and its console. Only these are fresh: the safe-list lines and the buffer are
    // the fixture's, so Lines() afterwards shows the list of the file read here.
    run::Settings fresh_settings;
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    report::ActivityLog fresh_activity(fresh, fresh_console, fresh_settings);
    fresh.AddFile(kConfigPath, content);
    ReadConfiguration(fresh, fresh_console, fresh_activity, fresh_settings, lines, buffer);
    return fresh_settings;
  }

  // Copies the lines into plain strings, blanks and letter case included, so that a test can
  // compare the whole list with a literal one.
  std::vector<std::string> Lines() const {
    std::vector<std::string> result;
    for (const Line& line : lines) {
      result.push_back(line.str());
    }
    return result;
  }

  run::SafeListLines lines;
  // As large as the reader's block: the tests of the buffer's edge and of the break size their
  // files by the same kLogBufferSize.
  std::array<char, kLogBufferSize> buffer{};
};

TEST_F(Configuration, EveryKeywordSetsItsField) {
  struct Case {
    std::string line;
    std::function<void(const run::Settings&)> check;
  };
  // The value's words are counted by blanks, and the blanks between them stay: SYSOP takes two
  // words, so "John  Smith Jr" gives "JOHN  SMITH" with both blanks and without "Jr". A $ marks a
  // hexadecimal number, so $1F is 16 + 15 = 31. A tab separates nothing: "INBOUND\tC:\\IN" is a
  // single word that matches no keyword, and "NETMESSAGE\t" fails in the same way.
  const Case kCases[] = {
      {"INBOUND c:\\fd\\in",
       [](const run::Settings& s) { EXPECT_EQ(s.InboundDir.view(), "c:\\fd\\in"); }},
      {"NETMESSAGE", [](const run::Settings& s) { EXPECT_TRUE(s.NetMessage); }},
      {"MOVE_UNLISTED", [](const run::Settings& s) { EXPECT_TRUE(s.MoveUnlisted); }},
      {"SYSOP John", [](const run::Settings& s) { EXPECT_EQ(s.SysopName.view(), "JOHN"); }},
      {"SYSOP John  Smith Jr",
       [](const run::Settings& s) { EXPECT_EQ(s.SysopName.view(), "JOHN  SMITH"); }},
      {"EXTERNMOVE move.exe %1 %2 more",
       [](const run::Settings& s) { EXPECT_EQ(s.ExternMove.view(), "move.exe %1 %2"); }},
      {"NET 170", [](const run::Settings& s) { EXPECT_EQ(s.OwnNet, 170); }},
      {"NET 170 ", [](const run::Settings& s) { EXPECT_EQ(s.OwnNet, 0); }},
      // Words after the number are no part of it: only a blank that ends the line is.
      {"NET 250 ;my net", [](const run::Settings& s) { EXPECT_EQ(s.OwnNet, 250); }},
      {"NET abc", [](const run::Settings& s) { EXPECT_EQ(s.OwnNet, 0); }},
      {"NODE 42", [](const run::Settings& s) { EXPECT_EQ(s.OwnNode, 42); }},
      {"NODE $1F", [](const run::Settings& s) { EXPECT_EQ(s.OwnNode, 31); }},
      {"NETPATH c:\\fd\\mail",
       [](const run::Settings& s) { EXPECT_EQ(s.NetPath.view(), "c:\\fd\\mail"); }},
      {"LOGFILE c:\\fd\\fd.log",
       [](const run::Settings& s) { EXPECT_EQ(s.LogFile.view(), "c:\\fd\\fd.log"); }},
      {"BAD_DIR c:\\bad", [](const run::Settings& s) { EXPECT_EQ(s.BadDir.view(), "c:\\bad"); }},
      {"USE_EMS", [](const run::Settings& s) { EXPECT_TRUE(s.UseEms); }},
      {"NO_SWAP", [](const run::Settings& s) { EXPECT_FALSE(s.UseSwap); }},
      {"JOURNAL_DAYS 30", [](const run::Settings& s) { EXPECT_EQ(s.JournalDays, 30); }},
      {"inbound c:\\in extra",
       [](const run::Settings& s) { EXPECT_EQ(s.InboundDir.view(), "c:\\in"); }},
      // The paths and the mover keep their case as written; SYSOP and the keywords do not.
      {"logfile /srv/fido/log/fd.log",
       [](const run::Settings& s) { EXPECT_EQ(s.LogFile.view(), "/srv/fido/log/fd.log"); }},
      {"ExternMove /usr/bin/Mover %1 %2",
       [](const run::Settings& s) { EXPECT_EQ(s.ExternMove.view(), "/usr/bin/Mover %1 %2"); }},
      {"Bad_Dir /srv/fido/Bad",
       [](const run::Settings& s) { EXPECT_EQ(s.BadDir.view(), "/srv/fido/Bad"); }},
      {"sysop john smith",
       [](const run::Settings& s) { EXPECT_EQ(s.SysopName.view(), "JOHN SMITH"); }},
      {"INBOUND", [](const run::Settings& s) { EXPECT_TRUE(s.InboundDir.empty()); }},
      {"  INBOUND C:\\IN",
       [](const run::Settings& s) { EXPECT_EQ(s.InboundDir.view(), "C:\\IN"); }},
      // Lines that are no keyword lines leave everything at its default.
      {";INBOUND C:\\IN", [](const run::Settings& s) { EXPECT_TRUE(s.InboundDir.empty()); }},
      {"; INBOUND C:\\IN", [](const run::Settings& s) { EXPECT_TRUE(s.InboundDir.empty()); }},
      {"INBOUND\tC:\\IN", [](const run::Settings& s) { EXPECT_TRUE(s.InboundDir.empty()); }},
      {"INBOUNDS C:\\IN", [](const run::Settings& s) { EXPECT_TRUE(s.InboundDir.empty()); }},
      {"NETMESSAGE\t", [](const run::Settings& s) { EXPECT_FALSE(s.NetMessage); }},
  };
  // Each case gets its own machine, settings and list, so a field set by one line cannot make a
  // later case pass.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    run::Settings fresh_settings;
    run::SafeListLines fresh_lines;
    report::ActivityLog fresh_activity(fresh, fresh_console, fresh_settings);
    fresh.AddFile(kConfigPath, c.line + "\r\n");
    ReadConfiguration(fresh, fresh_console, fresh_activity, fresh_settings, fresh_lines, buffer);
    c.check(fresh_settings);
    // Nothing is printed for a line that matches no keyword either; such a line is passed over in
    // silence.
    EXPECT_EQ(fresh.Output(), "");
  }
}

TEST_F(Configuration, PathsAreKeptWhole) {
  // Host paths run longer than DOS ones; a cut path would name another file.
  const std::string deep = "/SRV/FIDO/" + std::string(100, 'D') + "/";
  // The common part is 10 + 100 + 1 = 111 characters, so the longest path here has 118. That is
  // more than the 80 characters of an upper-case value such as SYSOP's and well within the 255 of
  // a path field.
  ReadFrom("INBOUND " + deep + "IN\r\nBAD_DIR " + deep + "BAD\r\nNETPATH " + deep +
           "NETMAIL\r\nLOGFILE " + deep + "FD.LOG\r\n");
  EXPECT_EQ(settings.InboundDir.view(), deep + "IN");
  EXPECT_EQ(settings.BadDir.view(), deep + "BAD");
  EXPECT_EQ(settings.NetPath.view(), deep + "NETMAIL");
  EXPECT_EQ(settings.LogFile.view(), deep + "FD.LOG");
}

TEST_F(Configuration, ExpressTailIsNeverBelowTheMinimum) {
  struct Case {
    std::string line;
    std::int32_t tail;
  };
  // The value is first read as a 16-bit number and then raised to at least 500, in that order:
  // 40000 becomes 40000 - 65536 = -25536 and ends at 500, while 70000 becomes 70000 - 65536 = 4464
  // and stays. A missing value or a word counts as 0 and so gives 500 too.
  const Case kCases[] = {
      {"EXPRESS", 500},
      {"EXPRESS 0", 500},
      {"EXPRESS 100", 500},
      {"EXPRESS 499", 500},
      {"EXPRESS 501", 501},
      {"EXPRESS 2000", 2000},
      {"EXPRESS 32767", 32767},
      // Read as 16 bits: 40000 is negative, 70000 is 4464.
      {"EXPRESS 40000", 500},
      {"EXPRESS 70000", 4464},
      {"EXPRESS lots", 500},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const run::Settings s = FreshSettings(c.line + "\r\n");
    // The keyword alone turns the mode on, whatever its value is worth.
    EXPECT_TRUE(s.ExpressMode);
    EXPECT_EQ(s.ExpressTailBytes, c.tail);
  }
}

TEST_F(Configuration, ReadsTheJournalsDaysAsAWholeNumberOrTakesTheDefault) {
  struct Case {
    std::string lines;
    std::int32_t days;
  };
  // A value that is refused gives the default of 90 and does not leave the field alone: after
  // "JOURNAL_DAYS 30", a line "JOURNAL_DAYS x" brings 90 back. Zero is a valid count and is kept
  // as 0.
  const Case kCases[] = {
      {"", 90},
      {"JOURNAL_DAYS 30", 30},
      {"journal_days 0", 0},
      {"JOURNAL_DAYS 32767", 32767},
      {"JOURNAL_DAYS 00007", 7},
      // Unlike the 16-bit numbers of the older keywords, a value is taken whole or not at all.
      {"JOURNAL_DAYS 32768", 90},
      {"JOURNAL_DAYS 100000", 90},
      {"JOURNAL_DAYS -5", 90},
      {"JOURNAL_DAYS $10", 90},
      {"JOURNAL_DAYS 30days", 90},
      {"JOURNAL_DAYS", 90},
      {"JOURNAL_DAYS 30 ", 90},  // the blank is part of the value, as everywhere
      {"JOURNAL_DAYS 30 days", 30},
      {"JOURNAL_DAYS 30\r\nJOURNAL_DAYS 10", 10},
      {"JOURNAL_DAYS 30\r\nJOURNAL_DAYS x", 90},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(FreshSettings(c.lines + "\r\n").JournalDays, c.days);
  }
}

TEST_F(Configuration, TheLastOccurrenceWinsAndFlagsStay) {
  // A repeated keyword with a value overwrites the earlier one, so NET ends at 2. A flag has no
  // keyword that takes it back, so NO_SWAP and NETMESSAGE hold through the lines after them.
  ReadFrom("INBOUND C:\\ONE\r\nNO_SWAP\r\nNETMESSAGE\r\nINBOUND C:\\TWO\r\nNET 1\r\nNET 2\r\n");
  EXPECT_EQ(settings.InboundDir.view(), "C:\\TWO");
  EXPECT_EQ(settings.OwnNet, 2);
  EXPECT_FALSE(settings.UseSwap);
  EXPECT_TRUE(settings.NetMessage);
}

TEST_F(Configuration, ExternMoveIsEmptiedBeforeReading) {
  // The file has no EXTERNMOVE line, so the value can be gone only because the reading itself
  // empties the field first.
  settings.ExternMove = "LEFT OVER";
  ReadFrom("INBOUND C:\\IN\r\n");
  EXPECT_TRUE(settings.ExternMove.empty());
}

TEST_F(Configuration, SafeListLinesAreKeptAsRead) {
  // The word SAFELIST switches the reading for good, and the words beside it are ignored. From
  // there on, LOGFILE and NET are ordinary list lines, which is why their fields keep their
  // defaults. Lines of nothing but blanks and tabs are dropped, while the kept ones retain their
  // outer blanks and their letter case.
  ReadFrom(
      "INBOUND C:\\IN\r\n"
      "SAFELIST whatever follows\r\n"
      "*.zip 2:250/7\r\n"
      "\r\n"
      "   \r\n"
      "\t \t\r\n"
      "  *.Tic 2:250/8  \r\n"
      "LOGFILE C:\\FD\\FD.LOG\r\n"
      "NET 5\r\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"*.zip 2:250/7", "  *.Tic 2:250/8  ",
                                               "LOGFILE C:\\FD\\FD.LOG", "NET 5"}));
  EXPECT_TRUE(settings.LogFile.empty());
  EXPECT_EQ(settings.OwnNet, 0);
  EXPECT_EQ(settings.InboundDir.view(), "C:\\IN");
}

TEST_F(Configuration, NumbersEachSafeListLineByItsLineInTheFile) {
  dos.AddFile(kConfigPath,
              "INBOUND C:\\IN\r\n"
              "SAFELIST\r\n"
              "*.ZIP 2:250/7\n"
              "\r\n"
              "   \r"
              "*.TIC 2:250/8\r\n");
  std::vector<std::size_t> numbers;
  // This overload fills numbers side by side with lines: the entry at an index belongs to the list
  // line at the same index.
  ReadConfiguration(dos, console, activity, settings, lines, numbers, buffer);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"*.ZIP 2:250/7", "*.TIC 2:250/8"}));
  EXPECT_EQ(numbers, (std::vector<std::size_t>{3, 6}));
}

TEST_F(Configuration, SafeListSectionMayBeEmpty) {
  // The keyword as the file's last bytes without a line end, the keyword with one, and no SAFELIST
  // at all.
  const std::string kFiles[] = {"NET 1\r\nSAFELIST", "NET 1\r\nSAFELIST\r\n", "NET 1\r\n"};
  for (const std::string& content : kFiles) {
    SCOPED_TRACE(content);
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    report::ActivityLog fresh_activity(fresh, fresh_console, settings);
    fresh.AddFile(kConfigPath, content);
    // A leftover line shows that a reading empties the list before it starts, even for the file
    // that never reaches a SAFELIST line.
    lines.push_back("stale");
    ReadConfiguration(fresh, fresh_console, fresh_activity, settings, lines, buffer);
    EXPECT_TRUE(lines.empty());
  }
}

TEST_F(Configuration, EverySafeListLineIsKept) {
  std::string content = "SAFELIST\r\n";
  for (int i = 1; i <= 120; ++i) {
    content += "*.M" + std::to_string(i) + " 2:250/" + std::to_string(i) + "\r\n";
  }
  ReadFrom(content);
  // The count is asserted before front() and back() are used, since those calls are undefined on
  // an empty vector.
  ASSERT_EQ(lines.size(), 120u);
  EXPECT_EQ(lines.front().view(), "*.M1 2:250/1");
  EXPECT_EQ(lines.back().view(), "*.M120 2:250/120");
}

TEST_F(Configuration, EveryLineEndEndsALine) {
  struct Case {
    std::string name;
    std::string content;
  };
  // In the mixed case "\n\r" stands between the two list lines. Whether it is taken as one line
  // end or as two with an empty line between them, the list is the same, because empty lines are
  // dropped. "B 2" is ended by the end of the file alone.
  const Case kCases[] = {
      {"CR LF", "NET 1\r\nNODE 2\r\nSAFELIST\r\nA 1\r\nB 2\r\n"},
      {"LF alone", "NET 1\nNODE 2\nSAFELIST\nA 1\nB 2\n"},
      {"lone CR", "NET 1\rNODE 2\rSAFELIST\rA 1\rB 2\r"},
      {"mixed, no end on the last", "NET 1\rNODE 2\nSAFELIST\r\nA 1\n\rB 2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run::Settings s;
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    report::ActivityLog fresh_activity(fresh, fresh_console, s);
    fresh.AddFile(kConfigPath, c.content);
    ReadConfiguration(fresh, fresh_console, fresh_activity, s, lines, buffer);
    EXPECT_EQ(s.OwnNet, 1);
    EXPECT_EQ(s.OwnNode, 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"A 1", "B 2"}));
  }
}

TEST_F(Configuration, KeepsEveryLineWithItsNumberWhenAsked) {
  // The same reading as the run's: the settings are what they would be without the text.
  dos.AddFile(kConfigPath, "net 1\rNODE 2 \n\r\nSafeList x\r\n\r\n*.zip 2:250/7\n  \n");
  // Passing a text to the reader keeps the file's lines beside the usual results. Unlike the safe
  // list, it holds the blank lines as well, so its numbers run from 1 to 7 without a gap.
  ConfigurationText text;
  ReadConfiguration(dos, console, activity, settings, lines, buffer, &text);
  EXPECT_EQ(settings.OwnNet, 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"*.zip 2:250/7"}));
  std::vector<std::string> kept;
  for (const ConfigurationLine& line : text) {
    // The SAFELIST line itself still counts as a keyword line; InSafeList is true from the line
    // after it, here number 5.
    kept.push_back(std::to_string(line.Number) + (line.InSafeList ? " list " : " keyword ") +
                   line.Text.str());
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"1 keyword net 1", "2 keyword NODE 2 ", "3 keyword ",
                                            "4 keyword SafeList x", "5 list ",
                                            "6 list *.zip 2:250/7", "7 list   "}));
}

TEST_F(Configuration, CtrlZEndsTheFile) {
  // What stands before the Ctrl-Z on its line still counts, so NODE 2 takes effect. The lines
  // after it are not read, and so neither INBOUND nor the safe list is seen.
  ReadFrom("NET 1\r\nNODE 2\x1A\r\nINBOUND C:\\IN\r\nSAFELIST\r\n*.ZIP 1\r\n");
  EXPECT_EQ(settings.OwnNet, 1);
  EXPECT_EQ(settings.OwnNode, 2);
  EXPECT_TRUE(settings.InboundDir.empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(Configuration, CtrlZEndsTheSafeList) {
  // The line is cut at the Ctrl-Z and its first part is kept as the last list line: "*.ARC"
  // without its " 2".
  ReadFrom("SAFELIST\r\n*.ZIP 1\r\n*.ARC\x1A 2\r\n*.LZH 3\r\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"*.ZIP 1", "*.ARC"}));
}

TEST_F(Configuration, OnlyTheFirst255CharactersOfALineAreRead) {
  // The skipped rest must not come back as a line of its own.
  const std::string long_mask(255, 'X');
  // The first line has 255 blanks before its keyword, so the part that is read is blank and NODE
  // stays 0. The rest is skipped up to the line end, and NET 3 is read as usual. The same holds in
  // the list: the mask fills the 255 characters and the "NODE 7" behind it is lost.
  ReadFrom(std::string(255, ' ') + "NODE 5\r\nNET 3\r\nSAFELIST\r\n" + long_mask +
           "NODE 7\r\nnext 1\r\n");
  EXPECT_EQ(settings.OwnNode, 0);
  EXPECT_EQ(settings.OwnNet, 3);
  EXPECT_EQ(Lines(), (std::vector<std::string>{long_mask, "next 1"}));
}

TEST_F(Configuration, LinesCrossTheBufferEdge) {
  // The CR of a line end is the buffer's last byte and its LF the next buffer's first.
  std::string content = "SAFELIST\r\n";
  // A filler line takes 4 + 95 = 99 characters and 2 for its line end. The loop's spare 10 leave
  // room for a line of at least ten Y's, whose length is then chosen to put its CR on the buffer's
  // last byte.
  const std::string filler = "*.F " + std::string(95, '1');
  std::size_t fillers = 0;
  while (content.size() + filler.size() + 2 + 10 < kLogBufferSize) {
    content += filler + "\r\n";
    ++fillers;
  }
  content += std::string(kLogBufferSize - 1 - content.size(), 'Y') + "\r\nLAST 1\r\n";
  // Guards the test's own layout: if the CR stood elsewhere, the reading below would pass without
  // crossing the edge inside a line end.
  ASSERT_EQ(content[kLogBufferSize - 1], '\r');
  ReadFrom(content);
  // The fillers, the line of Y's and LAST 1. The count is asserted first because the next check
  // indexes the list by the number of fillers.
  ASSERT_EQ(lines.size(), fillers + 2);
  EXPECT_EQ(lines[fillers].view(), std::string(lines[fillers].size(), 'Y'));
  EXPECT_EQ(lines.back().view(), "LAST 1");
}

TEST_F(Configuration, BinaryGarbageIsReadWithoutHarm) {
  std::string content;
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps at 32 bits by definition.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 40000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const char c = static_cast<char>((seed >> 16) & 0xFF);
    // 26 is Ctrl-Z, which would end the file before the lines that the test looks for; a zero byte
    // takes its place.
    content += c == 26 ? '\0' : c;
  }
  content += "\r\nNODE 9\r\nSAFELIST\r\n";
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end: 10 characters and the line end make 12. The check below compares the 10 without the line
  // end.
  content += std::string_view("\x00\x01 2:250/1\r\n", 12);
  ReadFrom(content);
  EXPECT_EQ(settings.OwnNode, 9);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().view(), std::string_view("\x00\x01 2:250/1", 10));
}

TEST_F(Configuration, TheDefaultFileIsFoundAlongPath) {
  // The file is in neither the current directory nor the first directory of PATH, so the search
  // has to go on to the second. ConfigFileName then holds the full name that was found.
  dos.SetEnvironment("PATH", "C:\\DOS;C:\\FD");
  dos.AddFile("C:\\FD\\KESTRANE.CFG", "NODE 4\r\n");
  Read();
  EXPECT_EQ(settings.ConfigFileName.view(), "C:\\FD\\KESTRANE.CFG");
  EXPECT_EQ(settings.OwnNode, 4);
}

TEST_F(Configuration, AMissingDefaultFileEndsTheRunWithTen) {
  // A missing default file is an ordinary end of the run with exit code 10, not a run-time error.
  const run::RunEnd end = EndOf([this] { Read(); });
  EXPECT_EQ(end.ExitCode, 10);
  EXPECT_FALSE(end.RunTimeError);
  // The message to the user comes first and the log's entry, under its day heading, after it. The
  // text can be compared exactly because the in-memory machine's clock gives the same date and
  // time on each run.
  EXPECT_EQ(dos.Output(),
            "Error #1 - Config File not present!!\n\r\n"
            "Please be sure the file \"KESTRANE.CFG\" is present in your path\r\n"
            "before attempting to run, or specify new config with the /c command\r\n"
            "  \r\n"
            "----------  Sun 05 May 91, KESTRANE 2.00\r\n"
            "! 02:04:09  Could not locate default config file! (KESTRANE.CFG)\r\n");
  EXPECT_EQ(dos.Tones(), TonesOf(&run::Console::SingleTone, 2));
}

TEST_F(Configuration, AFileThatCannotBeReadIsARunTimeError) {
  dos.AddFile(kConfigPath, std::string(20000, 'x'));
  // The first failure is at the open, before a byte is read. The run's exit code is then the
  // error's own number, 5.
  dos.FailNext(platform::DosOp::Open, platform::kAccessDenied);
  run::RunEnd end = EndOf([this] { Read(); });
  EXPECT_TRUE(end.RunTimeError);
  EXPECT_EQ(end.ErrorCode, platform::kAccessDenied);
  EXPECT_EQ(end.ExitCode, 5);

  // Here the open succeeds and the fault comes inside the file: 16384 of the 20000 bytes can be
  // read. It ends the run in the same way as a failed open, again with nothing printed.
  dos.FailReadAfter(kConfigPath, 16384, platform::kReadFault);
  end = EndOf([this] { Read(); });
  EXPECT_TRUE(end.RunTimeError);
  EXPECT_EQ(end.ErrorCode, platform::kReadFault);
  EXPECT_EQ(dos.Output(), "");
}

// A configuration that reads on and on (a huge file) must not keep a break from ending
// the run: the break is taken before every block.
TEST_F(Configuration, ABreakEndsTheReadingBeforeTheNextBlock) {
  // The break is pending before the reading starts. NODE 3 stands at the very beginning of the
  // file, so an OwnNode of 0 afterwards shows that not even the first block was taken.
  dos.AddFile(kConfigPath, "NODE 3\r\n" + std::string(3 * kLogBufferSize, 'x'));
  dos.RequestBreak();
  const run::RunEnd end = EndOf([this] { Read(); });
  EXPECT_FALSE(end.RunTimeError);
  EXPECT_EQ(end.ExitCode, run::kUserBreakExitCode);
  EXPECT_EQ(settings.OwnNode, 0);
}

TEST_F(Configuration, TheSwitchNamesTheFile) {
  // Both files exist and give NODE different values, so the 3 at the end proves that the switch's
  // file is read in place of the default one.
  dos.AddFile("C:\\FD\\MY.CFG", "NODE 3\r\n");
  dos.AddFile(kConfigPath, "NODE 1\r\n");
  // The name is shown as typed: the host would tell "my.cfg" from "MY.CFG".
  ApplyConfigSwitch(dos, console, settings, "/cfd\\my.cfg");
  // The "/c" is cut off and the rest, "fd\\my.cfg", is completed from the current directory to a
  // full name. The machine finds the file although its name was added in upper case.
  EXPECT_TRUE(settings.ConfigSwitchGiven);
  EXPECT_EQ(settings.ConfigFileName.view(), "C:\\fd\\my.cfg");
  EXPECT_EQ(dos.Output(), "\r\n");
  Read();
  EXPECT_EQ(settings.OwnNode, 3);
}

TEST_F(Configuration, AFoundNameIsKeptWhole) {
  // The full name comes to 3 + 100 + 6 = 109 characters. It has to survive uncut, since Read()
  // opens the file by it.
  const std::string directory = "C:\\" + std::string(100, 'D');
  dos.AddFile(directory + "\\K.CFG", "NODE 3\r\n");
  ApplyConfigSwitch(dos, console, settings, "/C" + directory + "\\K.CFG");
  EXPECT_EQ(settings.ConfigFileName.view(), directory + "\\K.CFG");
  Read();
  EXPECT_EQ(settings.OwnNode, 3);
}

TEST_F(Configuration, AMissingSwitchFileEndsTheRunWithZero) {
  // A switch without a name ends the run just as one that names a missing file does.
  const std::string kArguments[] = {"/C", "/cnothere.cfg"};
  for (const std::string& argument : kArguments) {
    SCOPED_TRACE(argument);
    platform::MemoryDos fresh;
    run::Console fresh_console(fresh);
    // The default file is present, so the ended run shows that a failed switch does not fall back
    // on it.
    fresh.AddFile(kConfigPath, "NODE 1\r\n");
    const run::RunEnd end =
        EndOf([&] { ApplyConfigSwitch(fresh, fresh_console, settings, argument); });
    // The exit code is 0 here, against 10 for a missing default file, and the signal is the double
    // tone instead of the single one.
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_FALSE(end.RunTimeError);
    EXPECT_EQ(fresh.Output(), "\r\nConfig File not found!\r\n");
    EXPECT_EQ(fresh.Tones(), TonesOf(&run::Console::DoubleTone, 2));
  }
}

}  // namespace
}  // namespace kestrane::main
