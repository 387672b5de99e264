#include "logscan/origin_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "text/run_end.h"

namespace kestrane::logscan {
namespace {

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";
constexpr std::string_view kHeader = "----------  Sun 05 May 91, FrontDoor 2.00";
constexpr std::string_view kConnect = "+ 02:04:15  Some BBS, Somewhere  2:250/11@fidonet";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

struct Answer {
  std::string output;
  int exit_code = -1;
};

Answer Query(platform::MemoryDos& dos, std::string_view argument) {
  Console console(dos);
  Settings settings;
  settings.LogFile = kLog;
  ScanState state;
  std::vector<char> buffer(kLogBufferSize);
  Answer answer;
  try {
    QueryOrigin(dos, console, settings, state, buffer, argument);
  } catch (const RunEnd& end) {
    answer.exit_code = end.ExitCode;
  }
  answer.output = dos.Output();
  return answer;
}

Answer QueryLog(const std::vector<std::string>& log, std::string_view argument) {
  platform::MemoryDos dos;
  dos.AddFile(kLog, Lines(log));
  return Query(dos, argument);
}

TEST(QueryOrigin, AnswersFromTheFirstReceivedFileLine) {
  struct Case {
    std::string name;
    std::vector<std::string> log;
    std::string argument;
    std::string answer;
  };
  const std::string header(kHeader);
  const std::string connect(kConnect);
  const Case kCases[] = {
      {"answered",
       {header, connect, "* 02:05:01  RCVD ABC.ZIP (1234 bytes)"},
       "abc.zip",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet, Sun 05 May 91, 02:04:15"},
      {"first match answers",
       {header, connect, "* 02:05:01  RCVD ABC.ZIP", "+ 03:00:00  Later  1:2/3",
        "* 03:00:01  RCVD ABC.ZIP"},
       "ABC.ZIP",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet, Sun 05 May 91, 02:04:15"},
      {"any line that begins with a star",
       {connect, "*Sent abc.zip"},
       "abc.zip",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet,  02:04:15"},
      {"only on other lines",
       {connect, "= 02:05:01  RCVD ABC.ZIP"},
       "abc.zip",
       "I don't know where ABC.ZIP came from"},
      {"before any connect line",
       {header, "* 02:05:01  RCVD ABC.ZIP"},
       "abc.zip",
       "ABC.ZIP came from , Sun 05 May 91, "},
      {"part of a longer name",
       {connect, "* 02:05:01  RCVD BA.ZIP"},
       "A.ZIP",
       "I don't know where A.ZIP came from"},
      {"beyond the 80th character",
       {connect, "* 02:05:01  RCVD " + std::string(150, 'x') + " ABC.ZIP"},
       "abc.zip",
       "ABC.ZIP came from Some Bbs, Somewhere  2:250/11@Fidonet,  02:04:15"},
      {"connect line cut to 80",
       {"+ 02:04:15  " + std::string(80, 'q') + " 1:2/3", "* 02:05:01  RCVD ABC.ZIP"},
       "abc.zip",
       "ABC.ZIP came from " + std::string("Q") + std::string(67, 'q') + ",  02:04:15"},
      {"empty log", {}, "abc.zip", "I don't know where ABC.ZIP came from"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Answer answer = QueryLog(c.log, c.argument);
    EXPECT_EQ(answer.output, c.answer + "\r\n");
    EXPECT_EQ(answer.exit_code, 0);
  }
}

TEST(QueryOrigin, ReportsALogThatCannotBeOpened) {
  platform::MemoryDos dos;
  dos.AddDirectory("C:\\FD");
  const Answer answer = Query(dos, "abc.zip");
  EXPECT_EQ(answer.output, "File not found.\r\n");
  EXPECT_EQ(answer.exit_code, 0);
}

TEST(QueryOrigin, AnswersNotKnownAfterAReadFault) {
  platform::MemoryDos dos;
  const std::string first = Lines({std::string(kConnect)});
  dos.AddFile(kLog, first + Lines({"* 02:05:01  RCVD ABC.ZIP"}));
  dos.FailReadAfter(kLog, static_cast<std::int64_t>(first.size()), 5);
  EXPECT_EQ(Query(dos, "abc.zip").output, "I don't know where ABC.ZIP came from\r\n");
}

}  // namespace
}  // namespace kestrane::logscan
