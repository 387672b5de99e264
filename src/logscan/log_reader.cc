#include "logscan/log_reader.h"

#include "text/run_end.h"

namespace kestrane::logscan {

void ReportReaderStatus(const LineReader& reader, Console& console) {
  if (reader.Status() == kReaderSuccess) {
    return;
  }
  console.WriteLine(reader.StatusText());
  if (reader.Status() != kReaderEndOfFile) {
    EndRun(0);
  }
}

}  // namespace kestrane::logscan
