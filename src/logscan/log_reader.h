// The program's reader of the mailer log: a LineReader whose status check reports a failed
// open on the console and ends the run.
#pragma once

#include <span>
#include <string_view>

#include "logscan/line_reader.h"
#include "platform/dos.h"
#include "text/console.h"

namespace kestrane::logscan {

// When the reader's Status is not 0, writes its StatusText as one line; unless the Status is
// -1 (the end of the log, which the caller then finds nothing to read in), ends the run with
// exit code 0: a log that cannot be opened is no error of the check.
void ReportReaderStatus(const LineReader& reader, Console& console);

class LogReader final : public LineReader {
 public:
  LogReader(platform::Dos& dos, Console& console, std::string_view name, std::span<char> buffer)
      : LineReader(dos, name, buffer), console_(console) {}

  void CheckStatus() override { ReportReaderStatus(*this, console_); }
  // A user break ends the run at the next block, never in the middle of one.
  void BeforeBlock() override { console_.CheckBreak(); }

 private:
  Console& console_;
};

}  // namespace kestrane::logscan
