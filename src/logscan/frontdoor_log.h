// The mailer's own log: CR-ended lines read by the rules of log_rules, behind the line
// filter, which marks for the reader the only lines that a rule may meet.
#pragma once

#include <string_view>

#include "logscan/line_filter.h"
#include "logscan/line_reader.h"
#include "logscan/log_rules.h"
#include "run/settings.h"

namespace kestrane::logscan {

class FrontDoorLog final : public BlockObserver {
 public:
  // `kernel`: the form of the filter's pass (see Kernel); the program's is the widest.
  FrontDoorLog(ScanState& state, const run::Settings& settings, Kernel kernel = Kernel::Widest)
      : state_(state), settings_(settings), filter_(settings, kernel) {}

  void NewBlock(std::string_view block) override { filter_.NewBlock(block); }
  // The filter's pass finds the reader's line ends too, and the lines a rule may meet.
  bool MarkBlock(std::string_view block, LineMarks marks) override {
    return filter_.MarkBlock(block, marks);
  }

  // Most lines meet no rule, and the filter tells so after a few comparisons, here, without
  // the cost of a call.
  [[nodiscard]] std::string_view ExamineLine(std::string_view line, bool cut) {
    LineTexts texts;
    if (!filter_.MayMeetRule(line.substr(0, kLineLength), texts)) {
      return {};
    }
    return ApplyRules(state_, settings_, line, cut, texts);
  }

  // The scan's inbound names: the filter passes over the received-file lines that name none.
  void NameOnly(const ReceivedNames* names) { filter_.NameOnly(names); }

  [[nodiscard]] check::Sender TakeSender() {
    ExtractOrigin(state_);
    return ConnectLineSender(state_);
  }

 private:
  ScanState& state_;
  const run::Settings& settings_;
  LineFilter filter_;
};

}  // namespace kestrane::logscan
