#include "logscan/origin_query.h"

#include <string>

#include "logscan/log_reader.h"
#include "text/run_end.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

// The query reads lines in their own letter case and whole (up to 255 characters); only the
// search for the name ignores case.
bool IsConnectLine(std::string_view line) {
  return !line.empty() && line[0] == '+' && line.find('/') != std::string_view::npos;
}

bool IsDateLine(std::string_view line) {
  return line.size() >= 2 && line[1] == '-';
}

bool NamesReceivedFile(std::string_view line, std::string_view name) {
  return !line.empty() && line[0] == '*' && NameStandsIn(name, text::UpcaseText(line));
}

}  // namespace

void QueryOrigin(platform::Dos& dos, Console& console, const Settings& settings, ScanState& state,
                 std::span<char> buffer, std::string_view argument) {
  const Line name = text::UpcaseText(argument);
  state.ConnectLine.Clear();
  state.DateText.Clear();
  state.OriginText.Clear();
  state.TimeText.Clear();
  LogReader reader(dos, console, settings.LogFile, buffer);
  reader.CheckStatus();
  Line line;
  while (reader.ReadLine(line)) {
    if (IsConnectLine(line)) {
      state.ConnectLine = line;
    }
    if (IsDateLine(line)) {
      state.DateText = text::CopyWords(2, 4, line);
    }
    if (NamesReceivedFile(line, name)) {
      ExtractOrigin(state);
      std::string answer(name);
      answer += " came from ";
      answer += text::CapitalizeWords(state.OriginText);
      answer += ", ";
      answer += text::CapitalizeWords(state.TimeText);
      console.WriteLine(answer);
      EndRun(0);
    }
  }
  console.WriteLine("I don't know where " + name.str() + " came from");
  reader.Close();
  EndRun(0);
}

}  // namespace kestrane::logscan
