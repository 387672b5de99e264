// The fixture of the log scan's tests of both formats: a ScanRig, and the scans on it that
// hold the express scan to its promise. Each fixture sets the log, the format and the safe
// list it needs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logscan/log_scan.h"
#include "support/scan_rig.h"

namespace kestrane::testing {

class ScanTestRig : public ::testing::Test, protected ScanRig {
 protected:
  explicit ScanTestRig(std::string_view log) : ScanRig(log) {}

  void FullScanOf(const std::string& log) {
    AddLog(log);
    logscan::LogScan scan = Scan();
    logscan::FullLogScan(scan);
  }

  // The express scan of the log's last `tail` bytes. When it falls back to the full scan,
  // nothing of the tail may survive: a full scan alone of the same log, from the table as it
  // was, finds the same verdict for every record. The machine's output stays the express
  // scan's.
  void ExpressScanOf(const std::string& log, std::int32_t tail) {
    AddLog(log);
    settings.ExpressMode = true;
    settings.ExpressTailBytes = tail;
    const check::InboundTable before = table;
    const std::size_t output_before = dos.Output().size();
    logscan::LogScan scan = Scan();
    logscan::ExpressLogScan(scan);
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
    logscan::ScanState full_state;
    logscan::LogScan scan{dos, console, settings, safe_list, full, full_state, buffer};
    logscan::FullLogScan(scan);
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
};

}  // namespace kestrane::testing
