// The STATE_FILE keyword: the quarantine register's file, its path kept as written.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "main/configuration.h"
#include "main/driver.h"
#include "platform/memory_dos.h"
#include "report/activity_log.h"
#include "support/rig.h"

namespace kestrane::main {
namespace {

TEST(ReadConfiguration, TakesTheStateFileAsWritten) {
  struct Case {
    std::string line;
    std::string state_file;
  };
  // With no STATE_FILE line the setting stays empty. The keyword also matches in lower case, while
  // the path keeps its letter case and backslashes, and the later of two lines wins: two.db
  // replaces one.db.
  const Case kCases[] = {
      {"", ""},
      {"STATE_FILE /var/lib/kestrane/state.db\r\n", "/var/lib/kestrane/state.db"},
      {"state_file C:\\FD\\State.DB\r\n", "C:\\FD\\State.DB"},
      {"STATE_FILE one.db\r\nSTATE_FILE two.db\r\n", "two.db"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    testing::RunRig rig;
    run::SafeListLines lines;
    std::array<char, kLogBufferSize> buffer{};
    // The case's line lands between INBOUND and SAFELIST, so it must bring its own CR LF, or
    // SAFELIST would run on behind the path.
    rig.dos.AddFile("C:\\KESTRANE.CFG",
                    "INBOUND C:\\IN\r\n" + c.line + "SAFELIST\r\n*.ZIP 2:250/7\r\n");
    ReadConfiguration(rig.dos, rig.console, rig.activity, rig.settings, lines, buffer);
    EXPECT_EQ(rig.settings.StateFile.view(), c.state_file);
  }
}

}  // namespace
}  // namespace kestrane::main
