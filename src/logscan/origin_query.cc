#include "logscan/origin_query.h"

#include <optional>
#include <string>

#include "logscan/log_reader.h"
#include "text/run_end.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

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
  std::string_view line;
  while (reader.ReadLineInPlace(line)) {
    const std::string_view received = ApplyRules(state, settings, line, reader.LineCut());
    if (!name.empty() && !received.empty() && text::UpcaseText(received).view() == name) {
      ExtractOrigin(state);
      answer = Answer(name, state);
    }
  }
  reader.Close();
  console.WriteLine(answer ? *answer : "I don't know where " + name.str() + " came from");
  EndRun(0);
}

}  // namespace kestrane::logscan
