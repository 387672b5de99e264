#include "logscan/origin_query.h"

#include <optional>
#include <string>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "logscan/journal_scan.h"
#include "logscan/log_format.h"
#include "logscan/log_formats.h"
#include "logscan/log_reader.h"
#include "run/exit_codes.h"
#include "run/run_end.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

namespace {

// The answer of the last line from the reader's place on whose received name is `name` (in
// upper case), read through the format, as the scans read it.
template <LogFormat Format>
std::optional<std::string> LastAnswerOf(LogReader& reader, Format& format, std::string_view name) {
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
  return answer;
}

// The answer of the whole log, read from its start by a fresh format.
template <LogFormat Format>
std::optional<std::string> LastAnswer(const FormatContext& context, run::Console& console,
                                      std::span<char> buffer, std::string_view name,
                                      std::uint8_t log_not_opened_exit_code) {
  Format format(context);
  LogReader reader(context.dos, console, context.settings.LogFile, buffer, &format,
                   Format::kLineEnd, Format::kLongestLine);
  reader.CheckStatus(log_not_opened_exit_code);
  std::optional<std::string> answer = LastAnswerOf(reader, format, name);
  reader.Close();
  return answer;
}

// The journal's answer: its reading of what it has not read yet, as the next check reads it
// but keeping nothing, and then the receipt that decides the file of the name, as the check
// decides it (of a name alone: its latest receipt in any letter case). None when neither
// names it: the whole log answers then, whatever the journal has dropped or never read.
template <LogFormat Format>
std::optional<std::string> JournalAnswer(const FormatContext& context, run::Console& console,
                                         std::span<char> buffer, platform::StateStore& store,
                                         std::string_view name,
                                         std::uint8_t log_not_opened_exit_code) {
  const check::SafeList no_list;
  check::InboundTable table;
  table.Files.emplace_back().Name = name;
  LogScan scan{context.dos, console, context.settings, no_list, table, context.state, buffer};
  scan.LogNotOpenedExitCode = log_not_opened_exit_code;
  Journal journal(store);
  journal.KeepChanges = false;
  std::vector<JournalDecision> decisions;
  if (!ReadJournal(scan, journal) || !DecidingReceipts(scan, journal, decisions) ||
      decisions.empty()) {
    return std::nullopt;
  }
  Format recall(context);
  static_cast<void>(recall.Recall(decisions.front().Receipt));
  return std::string(name) + " came from " + recall.AnswerText();
}

}  // namespace

void QueryOrigin(platform::Dos& dos, run::Console& console, const run::Settings& settings,
                 ScanState& state, std::span<char> buffer, std::string_view argument,
                 std::uint8_t log_not_opened_exit_code, platform::StateStore* journal) {
  const Line name = text::UpcaseText(argument);
  // A fresh format reads the log from its start, knowing none of its lines.
  state.OriginText.Clear();
  state.TimeText.Clear();
  const FormatContext context{dos, state, settings};
  const std::optional<std::string> answer =
      VisitLogFormat(settings.LogFormat, [&]<LogFormat Format>() {
        std::optional<std::string> answer;
        if (journal != nullptr) {
          answer = JournalAnswer<Format>(context, console, buffer, *journal, name,
                                         log_not_opened_exit_code);
        }
        if (!answer) {
          answer = LastAnswer<Format>(context, console, buffer, name, log_not_opened_exit_code);
        }
        return answer;
      });
  console.WriteLine(answer ? *answer : "I don't know where " + name.str() + " came from");
  run::EndRun(run::kDoneExitCode);
}

}  // namespace kestrane::logscan
