#include "logscan/origin_query.h"

#include <optional>
#include <string>

#include "logscan/binkd_log.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/log_reader.h"
#include "run/exit_codes.h"
#include "run/run_end.h"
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

// binkd's log: the last receipt in the inbound of the name answers, with its session's
// first address, host and protection as logged, and the time of its "rcvd:" line.
std::optional<std::string> QueryBinkdLog(platform::Dos& dos, run::Console& console,
                                         const run::Settings& settings, ScanState& state,
                                         std::span<char> buffer, std::string_view name,
                                         std::uint8_t log_not_opened_exit_code) {
  BinkdLog format(dos, state, settings);
  LogReader reader(dos, console, settings.LogFile, buffer, &format, LineEnd::LineFeed,
                   kLongestBinkdLine);
  reader.CheckStatus(log_not_opened_exit_code);
  std::optional<std::string> answer;
  std::string_view line;
  while (reader.ReadLineInPlace(line)) {
    const std::string_view received = format.ExamineLine(line, reader.LineCut());
    // A Line holds 255 characters: a longer received name, which no host name is, must not
    // answer by its first 255.
    if (!name.empty() && received.size() == name.size() &&
        text::UpcaseText(received).view() == name) {
      static_cast<void>(format.TakeSender());
      answer =
          std::string(name) + " came from " + state.OriginText.str() + ", " + state.TimeText.str();
    }
  }
  reader.Close();
  return answer;
}

}  // namespace

void QueryOrigin(platform::Dos& dos, run::Console& console, const run::Settings& settings,
                 ScanState& state, std::span<char> buffer, std::string_view argument,
                 std::uint8_t log_not_opened_exit_code) {
  const Line name = text::UpcaseText(argument);
  state.ConnectLine.Clear();
  state.ConnectLineCut = false;
  state.DateText.Clear();
  state.OriginText.Clear();
  state.TimeText.Clear();
  if (settings.LogFormat == run::LogFormat::Binkd) {
    const std::optional<std::string> answer =
        QueryBinkdLog(dos, console, settings, state, buffer, name, log_not_opened_exit_code);
    console.WriteLine(answer ? *answer : "I don't know where " + name.str() + " came from");
    run::EndRun(run::kDoneExitCode);
  }
  LogReader reader(dos, console, settings.LogFile, buffer);
  reader.CheckStatus(log_not_opened_exit_code);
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
  run::EndRun(run::kDoneExitCode);
}

}  // namespace kestrane::logscan
