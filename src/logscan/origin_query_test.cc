/*
 * Runs QueryOrigin on logs held in memory and compares its whole output, and mostly its exit code
 * too, with what is expected. The table of answers goes through QueryLog, which builds a new
 * ScanRig for each log; the tests of a missing log and of a read fault set up the rig themselves.
 * The test of the caller's exit code calls QueryOrigin directly, because it has to pass that code.
 */
#include "logscan/origin_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "run/run_end.h"
#include "support/lines.h"
#include "support/rig.h"
#include "support/scan_rig.h"

namespace kestrane::logscan {
namespace {

using testing::CrLf;

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";
// The date in an answer comes from this line. A case that leaves the header out expects an empty
// date, seen as two blanks after the comma: "@Fidonet,  02:04:15".
constexpr std::string_view kHeader = "----------  Sun 05 May 91, FrontDoor 2.00";
// The system and the time in an answer come from this line, not from the RCVD line. The answer
// changes the letter case word by word: "Some BBS" becomes "Some Bbs" and "@fidonet" becomes
// "@Fidonet".
constexpr std::string_view kConnect = "+ 02:04:15  Some BBS, Somewhere  2:250/11@fidonet";

using Answer = testing::QueryAnswer;

// The query on a log of these lines.
Answer QueryLog(const std::vector<std::string>& log, std::string_view argument) {
  // A new rig for each call keeps the origin and time found in one log out of the next answer.
  testing::ScanRig rig(kLog);
  rig.AddLog(CrLf(log));
  return rig.Query(argument);
}

TEST(QueryOrigin, AnswersFromTheLastReceivedFileLineThatNamesTheFile) {
  struct Case {
    std::string name;
    std::vector<std::string> log;
    std::string argument;
    std::string answer;
  };
  const std::string header(kHeader);
  const std::string connect(kConnect);
  // In "last match answers" the receipt at 03:00:01 wins over the one at 02:05:01, and the answer
  // gives 03:00:00, the time of the connect line before it; XABC.ZIP, though later, is another
  // name. The line the reader had to cut is 24 characters and 250 blanks, 274 in all, and does not
  // answer although its name comes early. In the origin cut to 80, the 80 letters fill the whole
  // room, so " 1:2/3" is lost.
  const Case kCases[] = {
      {"answered",
       {header, connect, "* 02:05:01  RCVD ABC.ZIP (1234 bytes)"},
       "abc.zip",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet, Sun 05 May 91, 02:04:15"},
      {"last match answers",
       {header, connect, "* 02:05:01  RCVD ABC.ZIP", "+ 03:00:00  Later  1:2/3",
        "* 03:00:01  rcvd abc.zip", "+ 04:00:00  Last  1:2/4", "* 04:00:01  RCVD XABC.ZIP"},
       "ABC.ZIP",
       "ABC.ZIP came from Later  1:2/3, Sun 05 May 91, 03:00:00"},
      {"a sent file is no received file",
       {connect, "* 02:05:01  SENT ABC.ZIP", "*Sent abc.zip"},
       "abc.zip",
       "I don't know where ABC.ZIP came from"},
      {"by the third word, whatever the first character",
       {connect, "= 02:05:01  RCVD ABC.ZIP"},
       "abc.zip",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet,  02:04:15"},
      {"only the received name counts",
       {connect, "* 02:05:01  RCVD X.ZIP ABC.ZIP"},
       "abc.zip",
       "I don't know where ABC.ZIP came from"},
      {"the received name of a path",
       {connect, "* 02:05:01  RCVD C:\\IN\\abc.zip"},
       "abc.zip",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet,  02:04:15"},
      {"before any connect line",
       {header, "* 02:05:01  RCVD ABC.ZIP"},
       "abc.zip",
       "ABC.ZIP came from , Sun 05 May 91, "},
      {"part of a longer name",
       {connect, "* 02:05:01  RCVD BA.ZIP"},
       "A.ZIP",
       "I don't know where A.ZIP came from"},
      {"beyond the 80th character",
       {connect, "* 02:05:01  RCVD C:\\" + std::string(150, 'x') + "\\ABC.ZIP"},
       "abc.zip",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet,  02:04:15"},
      {"a line the reader had to cut",
       {connect, "* 02:05:01  RCVD ABC.ZIP" + std::string(250, ' ')},
       "abc.zip",
       "I don't know where ABC.ZIP came from"},
      {"the whole connect line, origin cut to 80",
       {"+ 02:04:15  " + std::string(80, 'q') + " 1:2/3", "* 02:05:01  RCVD ABC.ZIP"},
       "abc.zip",
       "ABC.ZIP came from " + std::string("Q") + std::string(79, 'q') + ",  02:04:15"},
      {"empty log", {}, "abc.zip", "I don't know where ABC.ZIP came from"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Answer answer = QueryLog(c.log, c.argument);
    // The comparison is exact, so a second line of output would fail the case as well.
    EXPECT_EQ(answer.output, c.answer + "\r\n");
    EXPECT_EQ(answer.exit_code, 0);
  }
}

TEST(QueryOrigin, ReportsALogThatCannotBeOpened) {
  testing::ScanRig rig(kLog);
  // The directory exists and the log does not, so it is the file that is missing, not its path.
  rig.dos.AddDirectory("C:\\FD");
  const Answer answer = rig.Query("abc.zip");
  EXPECT_EQ(answer.output, "File not found.\r\n");
  EXPECT_EQ(answer.exit_code, 0);
}

// A caller that must tell a log it could not open gives the code; an answer, whether it
// knows the file or not, ends the run with 0 all the same.
TEST(QueryOrigin, EndsWithTheCallersCodeOnlyForALogThatCannotBeOpened) {
  struct Case {
    std::string what;
    std::string log;  // none: no log
    std::string output;
    int exit_code;
  };
  // Only the case without a log expects the 66 that is passed below. Not knowing the file is still
  // an answer and ends with 0.
  const Case kCases[] = {
      {"no log", "", "File not found.\r\n", 66},
      {"an empty log", "\r\n", "I don't know where ABC.ZIP came from\r\n", 0},
      {"a log that names the file",
       CrLf({std::string(kHeader), std::string(kConnect), "* 02:05:01  RCVD ABC.ZIP"}),
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet, Sun 05 May 91, 02:04:15\r\n", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::MemoryDos dos;
    dos.AddDirectory("C:\\FD");
    // A file is added only for a case that has text, which is why the empty log is written as one
    // bare line end.
    if (!c.log.empty()) {
      dos.AddFile(kLog, c.log);
    }
    run::Console console(dos);
    run::Settings settings;
    settings.LogFile = kLog;
    ScanState state;
    std::vector<char> buffer(16384);
    // QueryOrigin does not return, so EndOf runs it and hands back how the run ended, which lets
    // the loop go on to the next case.
    const run::RunEnd end =
        testing::EndOf([&] { QueryOrigin(dos, console, settings, state, buffer, "abc.zip", 66); });
    EXPECT_EQ(end.ExitCode, c.exit_code);
    EXPECT_FALSE(end.RunTimeError);
    EXPECT_EQ(dos.Output(), c.output);
  }
}

TEST(QueryOrigin, AnswersFromWhatItReadBeforeAReadFault) {
  // The text before the fault ends on a whole line, so the receipt of A.ZIP in it is complete.
  const std::string first = CrLf({std::string(kConnect), "* 02:05:01  RCVD A.ZIP"});
  const std::string log = first + CrLf({"* 02:05:01  RCVD ABC.ZIP", "+ 03:00:00  Later  1:2/3",
                                        "* 03:00:01  RCVD A.ZIP"});
  struct Case {
    std::string argument;
    std::string answer;
  };
  // ABC.ZIP is named only after the fault and stays unknown. A.ZIP is named on both sides, and the
  // answer is the earlier 02:04:15, not the 03:00:00 that could not be read. Neither output
  // mentions the fault.
  const Case kCases[] = {
      {"abc.zip", "I don't know where ABC.ZIP came from\r\n"},
      {"a.zip", "A.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet,  02:04:15\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    testing::ScanRig rig(kLog);
    rig.AddLog(log);
    rig.dos.FailReadAfter(kLog, static_cast<std::int64_t>(first.size()), 5);
    EXPECT_EQ(rig.Query(c.argument).output, c.answer);
  }
}

}  // namespace
}  // namespace kestrane::logscan
