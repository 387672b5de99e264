// The in-memory machine, settings, safe list, inbound table, scan state and buffer that a
// scan of either log format is made from, and the origin query run on them: the log scan's
// tests and the reader and query fuzzers build theirs from it. Each sets the log, the format
// and the safe list it needs. Header only and free of the test framework, so that a fuzzer
// takes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "logscan/byte_search.h"
#include "logscan/log_format.h"
#include "logscan/log_scan.h"
#include "logscan/origin_query.h"
#include "logscan/scan_state.h"
#include "platform/memory_dos.h"
#include "run/console.h"
#include "run/run_end.h"
#include "run/settings.h"

namespace kestrane::testing {

// What the origin query wrote, and how it ended the run.
struct QueryAnswer {
  std::string output;
  int exit_code = -1;
  bool run_time_error = false;
};

struct ScanRig {
  // The program's buffer size (main::kLogBufferSize), the blocks the scans read by default.
  static constexpr std::size_t kBufferSize = 16384;

  // A rig whose LOGFILE is `log`, which the test adds (AddLog) or leaves missing.
  explicit ScanRig(std::string_view log, std::size_t buffer_size = kBufferSize)
      : log_path(log), buffer(buffer_size) {
    settings.LogFile = log_path;
  }

  void AddLog(std::string_view content) { dos.AddFile(log_path, content); }

  // A record of the inbound table, found by the safe list entry `entry`; `host_name` is the
  // real name of a file shown under a safe alias.
  void AddInbound(std::string name, check::EntryNumber entry = 1, std::string host_name = {}) {
    check::InboundFile file;
    file.Name = std::move(name);
    file.EntryIndex = entry;
    file.HostName = std::move(host_name);
    table.Files.push_back(file);
  }

  [[nodiscard]] logscan::LogScan Scan(logscan::Kernel kernel = logscan::Kernel::Widest) {
    return {dos, console, settings, safe_list, table, state, buffer, kernel};
  }
  // What a format's class is made from, for a scan through a format of the test's own.
  [[nodiscard]] logscan::FormatContext Context(logscan::Kernel kernel = logscan::Kernel::Widest) {
    return {dos, state, settings, kernel};
  }

  // The origin query of `argument`, which always ends the run.
  [[nodiscard]] QueryAnswer Query(std::string_view argument) {
    QueryAnswer answer;
    const std::size_t before = dos.Output().size();
    try {
      logscan::QueryOrigin(dos, console, settings, state, buffer, argument);
    } catch (const run::RunEnd& end) {
      answer.exit_code = end.ExitCode;
      answer.run_time_error = end.RunTimeError;
    }
    answer.output = dos.Output().substr(before);
    return answer;
  }

  std::string log_path;
  platform::MemoryDos dos;
  run::Console console{dos};
  run::Settings settings;
  check::SafeList safe_list;
  check::InboundTable table;
  logscan::ScanState state;
  std::vector<char> buffer;
};

}  // namespace kestrane::testing
