// kestrane --claims on files that real tools wrote: packets from crashwrite (the header's
// origin the session's node, the hub, a point), ZIP bundles made with zip, TIC files with
// either line end; and the files whose claim cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/peer_files.h"

namespace kestrane::testing {
namespace {

class ClaimsOption : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingPacketTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
  RunResult Claims(const std::string& name) { return RunKestrane(dir_.path(), {"--claims", name}); }
  TempDir dir_;
};

TEST_F(ClaimsOption, TellsWhatPacketsAndBundlesClaimAndNeverThePassword) {
  const auto own = WritePacket(dir_.path(), "0001ABCD.PKT", "2:250/99");
  const auto hub = WritePacket(dir_.path(), "0002ABCD.PKT", "2:250/11", "SECRET");
  const auto point = WritePacket(dir_.path(), "0003abcd.pkt", "2:250/99.3");
  ASSERT_FALSE(own.empty() || hub.empty() || point.empty());
  ASSERT_TRUE(ZipFiles(dir_.path(), "00FA0002.MO0", {own, hub, point}));
  ASSERT_TRUE(ZipFiles(dir_.path(), "BUNDLE.ZIP", {dir_ / "00FA0002.MO0"}));
  struct Case {
    std::string name;
    std::string output;
    int exit_code;
  };
  const Case kCases[] = {
      {"0001ABCD.PKT", "0001ABCD.PKT claims 2:250/99: packet header type 2+, no password\r\n", 0},
      {"0002ABCD.PKT", "0002ABCD.PKT claims 2:250/11: packet header type 2+, password present\r\n",
       0},
      {"0003abcd.pkt", "0003abcd.pkt claims 2:250/99.3: packet header type 2+, no password\r\n", 0},
      {"00FA0002.MO0",
       "00FA0002.MO0 claims 2:250/99 by 0001ABCD.PKT: packet header type 2+, no password\r\n"
       "00FA0002.MO0 claims 2:250/11 by 0002ABCD.PKT: packet header type 2+, password present\r\n"
       "00FA0002.MO0 claims 2:250/99.3 by 0003abcd.pkt: packet header type 2+, no password\r\n",
       0},
      // A bundle inside a bundle is no packet: the tosser does not unpack it either.
      {"BUNDLE.ZIP", "BUNDLE.ZIP claims nothing readable: an archive without a packet\r\n", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Claims(c.name);
    EXPECT_EQ(run.ExitCode, c.exit_code);
    EXPECT_EQ(run.Output, c.output);
    EXPECT_EQ(run.Output.find("SECRET"), std::string::npos);
  }
}

TEST_F(ClaimsOption, ReadsTheFromLineOfEitherLineEnd) {
  const std::string tic =
      "Area NODEDIFF\nOrigin 2:1/1\nFrom 2:251/5@fidonet\nFile NODEDIFF.A45\nPw SECRET\n";
  WriteFile(dir_ / "LF.TIC", tic);
  std::string crlf;
  for (const char c : tic) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  WriteFile(dir_ / "CRLF.TIC", crlf);
  for (const std::string name : {"LF.TIC", "CRLF.TIC"}) {
    SCOPED_TRACE(name);
    const RunResult run = Claims(name);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, name + " claims 2:251/5@FIDONET: TIC From line\r\n");
  }
}

TEST_F(ClaimsOption, SaysWhyAFileClaimsNothingReadable) {
  const auto packet = WritePacket(dir_.path(), "0001ABCD.PKT", "2:250/11");
  ASSERT_FALSE(packet.empty());
  ASSERT_TRUE(ZipFiles(dir_.path(), "GOOD.ZIP", {packet}));
  const std::string zip = ReadFile(dir_ / "GOOD.ZIP");
  WriteFile(dir_ / "CUT.ZIP", zip.substr(0, 40));
  WriteFile(dir_ / "SHORT.PKT", ReadFile(packet).substr(0, 57));
  WriteFile(dir_ / "NOTE.PKT", std::string(100, 'A'));
  WriteFile(dir_ / "NOFROM.TIC", "Area NODEDIFF\r\nOrigin 2:1/1\r\n");
  WriteFile(dir_ / "README.TXT", "hello");
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case kCases[] = {
      {"CUT.ZIP", "an archive that is damaged or of a format that is not read"},
      {"SHORT.PKT", "shorter than a packet header"},
      {"NOTE.PKT", "not a packet"},
      {"NOFROM.TIC", "a TIC file without a From line"},
      {"README.TXT", "no claim is read from a file of this name"},
      {"MISSING.PKT", "the file cannot be opened"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Claims(c.name);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, c.name + " claims nothing readable: " + c.reason + "\r\n");
  }
}

}  // namespace
}  // namespace kestrane::testing
