// The line of a stored report that tells the sysop how to release the file, in a run that
// keeps a quarantine register.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory_dos.h"
#include "report/sysop_report.h"
#include "support/rig.h"

namespace kestrane::report {
namespace {

class ReleaseLineTest : public ::testing::Test, protected testing::FdSystem {
 protected:
  ReleaseLineTest() {
    settings.SysopName = "JOHN SMITH";
    settings.NetMessage = true;
  }

  // The stored message's text after its header and the empty line behind it.
  std::string StoredText() { return dos.Content(Mail(1)).substr(kMessageHeaderSize + 2); }

  SysopReport report{dos, console, settings, activity, {}};
};

TEST_F(ReleaseLineTest, StandsBeforeTheTearLineNamingTheFileInQuarantine) {
  report.OffersRelease = true;
  const std::string long_name(70, 'L');
  ComposeReport(report, false, "C:\\FD\\IN\\" + long_name + ".ZIP",
                "C:\\FD\\BAD\\" + long_name + "~1.ZIP", long_name + ".ZIP", "3", "2:250/99", "",
                {});
  const std::string text = StoredText();
  const std::string release =
      "To let the file through: kestrane --release " + long_name + "~1.ZIP\r\n";
  const std::size_t at = text.find(release);
  ASSERT_NE(at, std::string::npos) << "kept whole, past 80 characters";
  EXPECT_EQ(text.substr(at + release.size(), 3), "---");
  EXPECT_EQ(text.substr(text.size() - 5), std::string("\0\0\0\r\n", 5));
}

TEST_F(ReleaseLineTest, IsNotThereWithoutARegister) {
  ComposeReport(report, false, "C:\\FD\\IN\\A.ZIP", "C:\\FD\\BAD\\A.ZIP", "A.ZIP", "3", "2:250/99",
                "", {});
  EXPECT_EQ(StoredText().find("--release"), std::string::npos);
  EXPECT_EQ(report.Body.ReleaseLine, "");
}

}  // namespace
}  // namespace kestrane::report
