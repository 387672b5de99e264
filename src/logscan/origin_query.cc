#include "logscan/origin_query.h"

#include <optional>
#include <string>

#include "logscan/log_reader.h"
#include "text/run_end.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

// The query reads the log as the scans do (connect lines, date lines and received names),
// but keeps the lines in their own letter case; only the names are compared ignoring case.
bool IsConnectLine(std::string_view line, std::string_view marker) {
  return !line.empty() && !marker.empty() && line[0] == marker[0] &&
         line.find('/') != std::string_view::npos;
}

bool IsDateLine(std::string_view line) {
  return line.size() >= 2 && line[1] == '-';
}

// A line the reader had to cut names no file: its received name may be the start of another.
bool NamesFile(std::string_view line, bool cut, const Settings& settings, std::string_view name) {
  return !cut && text::UpcaseText(ReceivedName(line, settings)).view() == name;
}

std::string Answer(std::string_view name, const ScanState& state) {
  std::string answer(name);
  answer += " came from ";
  answer += text::CapitalizeWords(state.OriginText);
  answer += ", ";
  answer += text::CapitalizeWords(state.TimeText);
  return answer;
}

}  // namespace

void QueryOrigin(platform::Dos& dos, Console& console, const Settings& settings, ScanState& state,
                 std::span<char> buffer, std::string_view argument) {
  const Line name = text::UpcaseText(argument);
  state.ConnectLine.Clear();
  state.ConnectLineCut = false;
  state.DateText.Clear();
  state.OriginText.Clear();
  state.TimeText.Clear();
  LogReader reader(dos, console, settings.LogFile, buffer);
  reader.CheckStatus();
  // The last line that names the file answers: the file in the inbound is the one received
  // last, and the check judges it by that line too.
  std::optional<std::string> answer;
  Line line;
  while (reader.ReadLine(line)) {
    const bool cut = reader.LineCut();
    if (IsConnectLine(line, settings.OriginMarker)) {
      state.ConnectLine = line;
      state.ConnectLineCut = cut;
    }
    if (IsDateLine(line)) {
      state.DateText = text::CopyWords(2, 4, line);
    }
    if (!name.empty() && NamesFile(line, cut, settings, name)) {
      ExtractOrigin(state);
      answer = Answer(name, state);
    }
  }
  reader.Close();
  console.WriteLine(answer ? *answer : "I don't know where " + name.str() + " came from");
  EndRun(0);
}

}  // namespace kestrane::logscan
