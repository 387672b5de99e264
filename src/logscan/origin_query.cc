#include "logscan/origin_query.h"

#include <optional>
#include <string>

#include "logscan/log_format.h"
#include "logscan/log_formats.h"
#include "logscan/log_reader.h"
#include "run/exit_codes.h"
#include "run/run_end.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

// The answer of the last line whose received name is `name` (in upper case), read through a
// format of the log's class, as the scans read it.
template <LogFormat Format>
std::optional<std::string> LastAnswer(const FormatContext& context, run::Console& console,
                                      std::span<char> buffer, std::string_view name,
                                      std::uint8_t log_not_opened_exit_code) {
  Format format(context);
  LogReader reader(context.dos, console, context.settings.LogFile, buffer, &format,
                   Format::kLineEnd, Format::kLongestLine);
  reader.CheckStatus(log_not_opened_exit_code);
  // The last line that names the file answers: the file in the inbound is the one received
  // last, and the check judges it by that line too.
  std::optional<std::string> answer;
  std::string_view line;
  while (reader.ReadMarkedLine(line)) {
    const std::string_view received = format.ExamineLine(line, reader.LineCut());
    // A Line holds 255 characters: a longer received name, which no host name is, must not
    // answer by its first 255.
    if (!name.empty() && received.size() == name.size() &&
        text::UpcaseText(received).view() == name) {
      static_cast<void>(format.TakeSender());
      answer = std::string(name) + " came from " + format.AnswerText();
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
  // A fresh format reads the log from its start, knowing none of its lines.
  state.OriginText.Clear();
  state.TimeText.Clear();
  const FormatContext context{dos, state, settings};
  const std::optional<std::string> answer =
      VisitLogFormat(settings.LogFormat, [&]<LogFormat Format>() {
        return LastAnswer<Format>(context, console, buffer, name, log_not_opened_exit_code);
      });
  console.WriteLine(answer ? *answer : "I don't know where " + name.str() + " came from");
  run::EndRun(run::kDoneExitCode);
}

}  // namespace kestrane::logscan
