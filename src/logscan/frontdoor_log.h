// FrontDoor's log (LOG_FORMAT FRONTDOOR, the default): lines that end at a carriage return,
// read by the DOS rules up to 255 characters, by the rules of frontdoor_rules, behind its
// marks (frontdoor_marks), which tell the reader the only lines that a rule may meet. Every
// line that names a file has its whole sender before it, so no sender is ever unsure; no
// line tells of a password.
//
// The origin of a file reads "Harbour Light, Kiel  2:250/11@Fidonet (Jens Olsen)": the
// connect line's text and the sysop text, each word capitalized; its time is the day's and
// the connect line's.
#pragma once

#include <string>
#include <string_view>

#include "logscan/frontdoor_marks.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/line_reader.h"
#include "logscan/log_format.h"
#include "logscan/received_names.h"
#include "run/log_formats.h"
#include "run/settings.h"
#include "text/text_ops.h"

namespace kestrane::logscan {

class FrontDoorLog final : public BlockObserver {
 public:
  static constexpr run::LogFormat kFormat = run::LogFormat::FrontDoor;
  static constexpr LineEnd kLineEnd = LineEnd::CarriageReturn;
  static constexpr std::size_t kLongestLine = logscan::kLongestLine;
  // The shape of its lines (log_shape), and how a finding says it.
  [[nodiscard]] static bool IsOwnLine(std::string_view line) { return IsFrontDoorLine(line); }
  static constexpr std::string_view kLineShape =
      "begins with a mark and the time (\"* 02:04:20  RCVD ...\")";

  // What the lines read so far leave (see FrontDoorState): a journal that saves it with the
  // offset where the reading stands can read on from there later with it.
  using State = FrontDoorState;

  explicit FrontDoorLog(const FormatContext& context)
      : scan_(context.state), settings_(context.settings), marks_(settings_, context.kernel) {}

  [[nodiscard]] State& state() { return state_; }
  // Before the log is read from its start once more: the connect line of the lines read so
  // far no longer counts; the date and sysop texts do, until later lines set them.
  void StartOver() {
    state_.ConnectLine.Clear();
    state_.ConnectLineCut = false;
    state_.ConnectLineAsLogged.Clear();
  }

  void NewBlock(std::string_view block) override { marks_.NewBlock(block); }
  // The marks' pass finds the reader's line ends too, and the lines a rule may meet.
  bool MarkBlock(std::string_view block, LineMarks marks) override {
    return marks_.MarkBlock(block, marks);
  }

  // Most lines meet no rule, and the marks tell so after a few comparisons, here, without
  // the cost of a call.
  [[nodiscard]] std::string_view ExamineLine(std::string_view line, bool cut) {
    LineTexts texts;
    if (!marks_.MayMeetRule(line.substr(0, kLongestLine), texts)) {
      return {};
    }
    return ApplyRules(state_, settings_, line, cut, texts);
  }

  // The scan's inbound names: the marks pass over the received-file lines that name none.
  void NameOnly(const ReceivedNames* names) { marks_.NameOnly(names); }

  [[nodiscard]] check::Sender TakeSender() {
    ExtractOrigin(state_, scan_);
    return ConnectLineSender(state_, scan_);
  }
  [[nodiscard]] std::string FromText() const {
    std::string from(text::CapitalizeWords(scan_.OriginText).view());
    from += ' ';
    from += text::CapitalizeWords(state_.SysopText).view();
    return from;
  }
  [[nodiscard]] std::string AnswerText() const {
    std::string answer(text::CapitalizeWords(scan_.OriginText).view());
    answer += ", ";
    answer += text::CapitalizeWords(scan_.TimeText).view();
    return answer;
  }
  // Every line's sender is whole before it.
  [[nodiscard]] static bool SenderUnsure() { return false; }

 private:
  ScanState& scan_;
  const run::Settings& settings_;
  FrontDoorMarks marks_;
  State state_;
};

}  // namespace kestrane::logscan
