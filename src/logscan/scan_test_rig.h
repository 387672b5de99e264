// The in-memory machine, settings, safe list, inbound table and buffer that the scan tests
// of both log formats build a LogScan from. Each fixture sets the log, the formats and the
// safe list it needs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

  // The express scan of the log's last `tail` bytes. When it falls back to the full scan,
  // nothing of the tail may survive: a full scan alone of the same log, from the table as it
  // was, finds the same verdict for every record. The machine's output stays the express
  // scan's.
  void ExpressScanOf(const std::string& log, std::int32_t tail) {
    dos.AddFile(log_, log);
    settings.ExpressMode = true;
    settings.ExpressTailBytes = tail;
    const check::InboundTable before = table;
    const std::size_t output_before = dos.Output().size();
    LogScan scan = Scan();
    ExpressLogScan(scan);
    if (dos.Output().find("disengauged", output_before) != std::string::npos) {
      ExpectVerdictsOfAFullScan(before);
    }
  }

  // A full scan of the log from the table `before` finds the verdicts the table holds. The
  // date and sysop texts live through a run, so the tail's may show in a time or a report:
  // the verdicts are compared, not those texts.
  void ExpectVerdictsOfAFullScan(const check::InboundTable& before) {
    SCOPED_TRACE("the full scan alone");
    const std::string output = dos.Output();
    check::InboundTable full = before;
    ScanState full_state;
    LogScan scan{dos, console, settings, safe_list, full, full_state, buffer};
    FullLogScan(scan);
    dos.ClearOutput();
    static_cast<void>(dos.WriteOutput(output));
    ASSERT_EQ(full.Files.size(), table.Files.size());
    for (std::size_t i = 0; i < full.Files.size(); ++i) {
      SCOPED_TRACE(full.Files[i].Name);
      EXPECT_EQ(table.Files[i].NamedInLog, full.Files[i].NamedInLog);
      EXPECT_EQ(table.Files[i].Verified, full.Files[i].Verified);
      EXPECT_EQ(table.Files[i].NotProtected, full.Files[i].NotProtected);
      EXPECT_EQ(table.Files[i].Sender.view(), full.Files[i].Sender.view());
      EXPECT_EQ(table.Files[i].Origin.view(), full.Files[i].Origin.view());
    }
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
