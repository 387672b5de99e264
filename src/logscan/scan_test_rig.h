// The in-memory machine, settings, safe list, inbound table and buffer that the scan tests
// of both log formats build a LogScan from. Each fixture sets the log, the formats and the
// safe list it needs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logscan/log_scan.h"
#include "platform/memory_dos.h"
#include "run/console.h"

namespace kestrane::logscan {

class ScanTestRig : public ::testing::Test {
 protected:
  // The program's buffer size.
  static constexpr std::size_t kBufferSize = 16384;

  explicit ScanTestRig(std::string_view log) : log_(log) { settings.LogFile = log_; }

  void AddInbound(std::string name, check::EntryNumber entry = 1) {
    check::InboundFile file;
    file.Name = std::move(name);
    file.EntryIndex = entry;
    table.Files.push_back(file);
  }

  LogScan Scan() { return {dos, console, settings, safe_list, table, state, buffer}; }

  void FullScanOf(const std::string& log) {
    dos.AddFile(log_, log);
    LogScan scan = Scan();
    FullLogScan(scan);
  }

  platform::MemoryDos dos;
  run::Console console{dos};
  run::Settings settings;
  check::SafeList safe_list;
  check::InboundTable table;
  ScanState state;
  std::vector<char> buffer = std::vector<char>(kBufferSize);

 private:
  std::string log_;
};

}  // namespace kestrane::logscan
