/*
 * Reports a reader's failure on the console before it ends the run, so the text is out when the
 * run stops.
 */
#include "logscan/log_reader.h"

#include "run/exit_codes.h"
#include "run/run_end.h"

namespace kestrane::logscan {

void ReportReaderStatus(const LineReader& reader, run::Console& console) {
  if (reader.Status() == kReaderSuccess) {
    return;
  }
  console.WriteLine(reader.StatusText());
  if (reader.Status() != kReaderEndOfFile) {
    run::EndRun(run::kDoneExitCode);
  }
}

}  // namespace kestrane::logscan
