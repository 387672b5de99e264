// The program's reader of the mailer log: a LineReader whose status check reports a failed
// open on the console and ends the run, and which takes a user break at every block read.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "logscan/line_reader.h"
#include "platform/dos.h"
#include "run/console.h"
#include "run/exit_codes.h"

namespace kestrane::logscan {

// When the reader's Status is not 0, writes its StatusText as one line; unless the Status is
// -1 (the end of the log, which the caller then finds nothing to read in), ends the run with
// exit_code: 0 as a rule, since a log that cannot be opened is no error of the check, or the
// code by which a caller tells that the run could not do its job.
void ReportReaderStatus(const LineReader& reader, run::Console& console,
                        std::uint8_t exit_code = run::kDoneExitCode);

class LogReader final : public LineReader, private BlockObserver {
 public:
  // `scan`, when there is one, is told of every block after the break is checked, and may
  // mark it.
  LogReader(platform::Dos& dos, run::Console& console, std::string_view name,
            std::span<char> buffer, BlockObserver* scan = nullptr,
            LineEnd line_end = LineEnd::CarriageReturn, std::size_t longest_line = kLongestLine)
      : LineReader(dos, name, buffer, this, line_end, longest_line),
        console_(console),
        scan_(scan) {}
  // The same over a source of the log journal's (see LineReader).
  LogReader(platform::Dos& dos, run::Console& console, journal::LogSource& source,
            std::span<char> buffer, BlockObserver* scan = nullptr,
            LineEnd line_end = LineEnd::CarriageReturn, std::size_t longest_line = kLongestLine)
      : LineReader(dos, source, buffer, this, line_end, longest_line),
        console_(console),
        scan_(scan) {}

  void CheckStatus() override { ReportReaderStatus(*this, console_); }
  // The same, but a log that cannot be opened ends the run with exit_code.
  void CheckStatus(std::uint8_t exit_code) { ReportReaderStatus(*this, console_, exit_code); }

 private:
  // A user break ends the run at the next block, never in the middle of one.
  void NewBlock(std::string_view block) override {
    console_.CheckBreak();
    if (scan_ != nullptr) {
      scan_->NewBlock(block);
    }
  }
  bool MarkBlock(std::string_view block, LineMarks marks) override {
    return scan_ != nullptr && scan_->MarkBlock(block, marks);
  }

  run::Console& console_;
  BlockObserver* scan_;
};

}  // namespace kestrane::logscan
