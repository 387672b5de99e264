/*
 * Turns a reader's failed status into a console line and, for all but the end of the file, the
 * run's end.
 */
#include "logscan/log_reader.h"

#include "run/exit_codes.h"
#include "run/run_end.h"

namespace kestrane::logscan {

void ReportReaderStatus(const LineReader& reader, run::Console& console, std::uint8_t exit_code) {
  if (reader.Status() == kReaderSuccess) {
    return;
  }
  console.WriteLine(reader.StatusText());
  if (reader.Status() != kReaderEndOfFile) {
    run::EndRun(exit_code);
  }
}

}  // namespace kestrane::logscan
