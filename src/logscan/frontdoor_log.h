// FrontDoor's log: CR-ended lines read by the rules of frontdoor_rules, behind its marks
// (frontdoor_marks), which tell the reader the only lines that a rule may meet.
#pragma once

#include <string_view>

#include "logscan/frontdoor_marks.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/line_reader.h"
#include "logscan/received_names.h"
#include "run/settings.h"

namespace kestrane::logscan {

class FrontDoorLog final : public BlockObserver {
 public:
  // `kernel`: the form of the marks' pass (see Kernel); the program's is the widest.
  FrontDoorLog(ScanState& state, const run::Settings& settings, Kernel kernel = Kernel::Widest)
      : state_(state), settings_(settings), filter_(settings, kernel) {}

  void NewBlock(std::string_view block) override { filter_.NewBlock(block); }
  // The marks' pass finds the reader's line ends too, and the lines a rule may meet.
  bool MarkBlock(std::string_view block, LineMarks marks) override {
    return filter_.MarkBlock(block, marks);
  }

  // Most lines meet no rule, and the marks tell so after a few comparisons, here, without
  // the cost of a call.
  [[nodiscard]] std::string_view ExamineLine(std::string_view line, bool cut) {
    LineTexts texts;
    if (!filter_.MayMeetRule(line.substr(0, kLongestLine), texts)) {
      return {};
    }
    return ApplyRules(state_, settings_, line, cut, texts);
  }

  // The scan's inbound names: the marks pass over the received-file lines that name none.
  void NameOnly(const ReceivedNames* names) { filter_.NameOnly(names); }

  [[nodiscard]] check::Sender TakeSender() {
    ExtractOrigin(state_);
    return ConnectLineSender(state_);
  }

 private:
  ScanState& state_;
  const run::Settings& settings_;
  FrontDoorMarks filter_;
};

}  // namespace kestrane::logscan
