/*
 * Runs the binkd log reading end to end: each test writes log text into an in-memory DOS, lets a
 * scan or an origin query read it, and compares the file table, the console output or the answer
 * with what the log should lead to. Log texts are built from the line helpers, joined with line
 * feeds and handed to the fixture's scan calls, which fill the shared table and state. The tests
 * cover full scans, express scans that read the log's tail and may fall back to a full one, and
 * single-file queries. A loop over several cases has to empty the table between them, since the
 * fixture lives for the whole test.
 */
#include "logscan/binkd_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logscan/log_scan.h"
#include "logscan/origin_query.h"
#include "platform/memory_dos.h"
#include "run/run_end.h"
#include "support/scan_test_rig.h"

namespace kestrane::logscan {
namespace {

// Its directory must be one that the fixture's constructor adds, here C:\BINKD.
constexpr std::string_view kLog = "C:\\BINKD\\BINKD.LOG";

// "+ 24 Mar 08:22:25 [PID] message"
std::string At(int pid, std::string_view message) {
  // The time is the same for every line, so where sessions compete for a name only the order of
  // the lines in the log can decide between them, and a test that expects a time can expect this
  // one.
  return "+ 24 Mar 08:22:25 [" + std::to_string(pid) + "] " + std::string(message);
}

// The same message as a remote's text: binkd logs a remote's M_NUL at its level 3.
std::string Forged(int pid, std::string_view message) {
  // Differs from At in the first character alone. BinkdLog::ExamineOwnLine turns a line away by
  // that mark before it looks at the PID or the message, so a forged line must neither name a file
  // nor change the session whose PID it carries.
  return "- 24 Mar 08:22:25 [" + std::to_string(pid) + "] " + std::string(message);
}

// Ends the last line with a line feed as well, so the size of the result is the exact number of
// bytes that these lines take at the end of a log. The express scan tests rely on that when they
// work out a tail size.
std::string Lf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// The hub's session (PID 2751, password-protected) and the other system's (PID 2752, none)
// at the same time, as binkd logs them.
std::vector<std::string> TwoSessions() {
  // The password line of 2751 comes after 2752 has started and given its address, so a reader that
  // credited it to the latest session would protect the wrong one. The order also serves the
  // express scan test: both session starts, both addresses and the password line are among the
  // first five lines, and the last six begin at the "->" line of 0001abcd.pkt. Moving a line here
  // changes what such a tail holds.
  return {
      At(2751, "incoming session with hub.example.org [192.0.2.10]"),
      At(2751, "addr: 2:250/11@fidonet"),
      At(2752, "incoming session with other.example.net [198.51.100.7]"),
      At(2752, "addr: 2:250/99@fidonet"),
      At(2751, "pwd protected session (MD5)"),
      At(2751, "0001abcd.pkt -> C:\\IN\\0001abcd.pkt"),
      At(2751, "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)"),
      At(2752, "4d2e0001.pkt -> C:\\IN\\4d2e0001.pkt"),
      At(2752, "rcvd: 4d2e0001.pkt (3, 3.00 CPS, 2:250/99@fidonet)"),
      At(2751, "done (from 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))"),
      At(2752, "done (from 2:250/99@fidonet, OK, S/R: 0/1 (0/3 bytes))"),
  };
}

// The inbound C:\IN, the log, a safe list of "*.PKT 2:250/11" and "*.TIC SECURE 2:250/11".
class BinkdScanTest : public testing::ScanTestRig {
 protected:
  // The settings are filled in before a test makes any scan, and INBOUND has to be an existing
  // directory of the in-memory DOS, because paths spelt differently, such as c:/in/a.pkt, must be
  // recognised as lying in it. C:\OTHER exists too, so a file stored there is turned down for
  // being in another directory and not for a missing one.
  BinkdScanTest() : ScanTestRig(kLog) {
    settings.InboundDir = "C:\\IN";
    settings.LogFormat = run::LogFormat::Binkd;
    dos.AddDirectory("C:\\BINKD");
    dos.AddDirectory("C:\\IN");
    dos.AddDirectory("C:\\OTHER");
    // Only 2:250/11 is listed, so 2:250/99 serves throughout as the sender that must not be
    // verified.
    safe_list.Entries.push_back({"*.PKT", {"2:250/11"}});
    check::SafeListEntry secure{"*.TIC", {"2:250/11"}};
    // With Secure set, a listed address is not enough: a .tic file from 2:250/11 is verified only
    // when its session had a password. A .pkt file from the same session passes without one.
    secure.Secure = true;
    safe_list.Entries.push_back(secure);
  }
};

// What one inbound file must look like after the scan. The origin is written in full here even
// where the table keeps less of it. not_protected is expected only where a listed address fails
// for want of a password; a .tic from the unlisted 2:250/99 leaves it false, as b.tic does in the
// case of the remote's texts.
struct Expected {
  bool named;
  bool verified;
  std::string origin = {};
  bool not_protected = false;
};

TEST_F(BinkdScanTest, JudgesEachFileByTheSessionThatStoredIt) {
  // Some cases guard what must be remembered, not just what is read. When a "->" line is too long
  // to be delivered whole, its "rcvd:" line must name nothing; were the cut line simply dropped,
  // that "rcvd:" line would count as one without a "->" and wrongly name a.pkt.
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> inbound;
    std::vector<Expected> expected;  // one for each inbound file
  };
  // In the renaming case both sessions send 0001abcd.pkt, but PID 2 stores it as 0001abc0.pkt. Its
  // receipt therefore belongs to 0001abc0.pkt, and 0001abcd.pkt keeps the unlisted sender of PID
  // 1. In the case without addresses, PID 1 was started by "call to", so the address in its
  // "rcvd:" line is not used and the origin is "-unknown-"; PID 2 was never started and its line
  // has no address either; PID 3 has a host alone, which gives "(h)".
  const Case kCases[] = {
      {"two sessions at once",
       TwoSessions(),
       {"0001abcd.pkt", "4d2e0001.pkt"},
       {{true, true, "2:250/11@fidonet (hub.example.org), password-protected"},
        {true, false, "2:250/99@fidonet (other.example.net)"}}},
      {"binkd stored the second of one name under another",
       {At(1, "incoming session with other.example.net [198.51.100.7]"),
        At(1, "addr: 2:250/99@fidonet"), At(1, "0001abcd.pkt -> C:\\IN\\0001abcd.pkt"),
        At(1, "rcvd: 0001abcd.pkt (9, 9.00 CPS, 2:250/99@fidonet)"), At(1, "done (from x)"),
        At(2, "incoming session with hub.example.org [192.0.2.10]"),
        At(2, "addr: 2:250/11@fidonet"), At(2, "pwd protected session (MD5)"),
        At(2, "0001abcd.pkt -> C:\\IN\\0001abc0.pkt"),
        At(2, "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)"), At(2, "done (from x)")},
       {"0001abcd.pkt", "0001abc0.pkt"},
       {{true, false, "2:250/99@fidonet (other.example.net)"},
        {true, true, "2:250/11@fidonet (hub.example.org), password-protected"}}},
      {"the last session that sent a name decides, whatever bytes the name holds",
       {At(1, "incoming session with hub.example.org [192.0.2.10]"),
        At(1, "addr: 2:250/11@fidonet"), At(1, "pwd protected session (MD5)"),
        At(1, "rcvd: abc\xE9\xE9.pkt (3, 3.00 CPS, 2:250/11@fidonet)"), At(1, "done (from x)"),
        At(2, "incoming session with other.example.net [198.51.100.7]"),
        At(2, "addr: 2:250/99@fidonet"),
        At(2, "rcvd: abc\xE9\xE9.pkt (3, 3.00 CPS, 2:250/99@fidonet)"), At(2, "done (from x)")},
       {"abc\xE9\xE9.pkt"},
       {{true, false, "2:250/99@fidonet (other.example.net)"}}},
      {"a path spelt otherwise names the inbound's file",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "a.pkt -> c:/in/a.pkt"), At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)")},
       {"a.pkt"},
       {{true, true, "2:250/11@fidonet (h)"}}},
      {"a file stored in another inbound names nothing here",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/99@fidonet"),
        At(1, "a.pkt -> C:\\OTHER\\a.pkt"), At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/99@fidonet)")},
       {"a.pkt"},
       {{false, false}}},
      {"a rcvd: line without its -> line names its name",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "rcvd: A.PKT (3, 3.00 CPS, 2:250/11@fidonet)")},
       {"a.pkt"},
       {{true, true, "2:250/11@fidonet (h)"}}},
      {"a rcvd: line's name with a path names its last part",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "rcvd: x/y:a.pkt (3, 3.00 CPS, 2:250/11@fidonet)")},
       {"a.pkt"},
       {{true, true, "2:250/11@fidonet (h)"}}},
      {"any address of the session lists it",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/99@fidonet"),
        At(1, "addr: 2:250/11@fidonet"), At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/99@fidonet)")},
       {"a.pkt"},
       {{true, true, "2:250/99@fidonet (h)"}}},
      {"an address n/a or busy is none of the session's",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/99@fidonet"),
        At(1, "addr: 2:250/11@fidonet (n/a or busy)"),
        At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/99@fidonet)")},
       {"a.pkt"},
       {{true, false, "2:250/99@fidonet (h)"}}},
      {"a reused PID starts afresh",
       {At(1, "incoming session with hub"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "pwd protected session (MD5)"), At(1, "incoming session with other"),
        At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)")},
       {"a.pkt"},
       {{true, false, "(other)"}}},
      {"a session whose start was not read has the rcvd: line's address, no password",
       {At(1, "addr: 2:250/99@fidonet"), At(1, "pwd protected session (MD5)"),
        At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)"),
        At(1, "rcvd: b.tic (3, 3.00 CPS, 2:250/11@fidonet)")},
       {"a.pkt", "b.tic"},
       {{true, true, "2:250/11@fidonet"}, {true, false, "2:250/11@fidonet", true}}},
      {"a SECURE line needs the password",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "rcvd: b.tic (3, 3.00 CPS, 2:250/11@fidonet)"), At(2, "incoming session with p"),
        At(2, "addr: 2:250/11@fidonet"), At(2, "pwd protected session (plain text)"),
        At(2, "rcvd: c.tic (3, 3.00 CPS, 2:250/11@fidonet)")},
       {"b.tic", "c.tic"},
       {{true, false, "2:250/11@fidonet (h)", true},
        {true, true, "2:250/11@fidonet (p), password-protected"}}},
      {"the last receipt decides",
       {At(1, "incoming session with hub"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)"), At(2, "incoming session with o"),
        At(2, "addr: 2:250/99@fidonet"), At(2, "rcvd: a.pkt (3, 3.00 CPS, 2:250/99@fidonet)")},
       {"a.pkt"},
       {{true, false, "2:250/99@fidonet (o)"}}},
      {"a line longer than the reader delivers names no file",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)" +
                  std::string(BinkdLog::kLongestLine, ' ') + ")")},
       {"a.pkt"},
       {{false, false}}},
      {"a cut -> line leaves its rcvd: line naming nothing",
       {At(1, "incoming session with h"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "a.pkt -> C:\\IN\\" + std::string(BinkdLog::kLongestLine, 'x')),
        At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)")},
       {"a.pkt"},
       {{false, false}}},
      {"lines of hundreds of characters are read whole",
       {At(1, "incoming session with " + std::string(300, 'h')), At(1, "addr: 2:250/99@fidonet"),
        At(1, std::string(200, 'n') + ".pkt -> C:\\IN\\" + std::string(200, 'n') + ".pkt"),
        At(1, "rcvd: " + std::string(200, 'n') + ".pkt (3, 3.00 CPS, 2:250/99@fidonet)")},
       {std::string(200, 'n') + ".pkt"},
       {{true, false, "2:250/99@fidonet (" + std::string(300, 'h') + ")"}}},
      {"a remote's texts, which binkd logs at its level 3, are no lines of binkd's",
       {At(1, "incoming session with hub"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "pwd protected session (MD5)"),
        At(1, "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)"),
        At(2, "incoming session with other"), Forged(2, "addr: 2:250/11@fidonet"),
        Forged(2, "pwd protected session (MD5)"), At(2, "addr: 2:250/99@fidonet"),
        Forged(2, "done (from 2:250/11@fidonet, OK)"), Forged(2, "incoming session with hub"),
        Forged(2, "call to 2:250/11@fidonet"), Forged(2, "a.pkt -> C:\\IN\\0001abcd.pkt"),
        At(2, "a.pkt -> C:\\IN\\a.pkt"), At(2, "rcvd: a.pkt (3, 3.00 CPS, 2:250/99@fidonet)"),
        At(2, "rcvd: b.tic (3, 3.00 CPS, 2:250/99@fidonet)"),
        Forged(2, "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/99@fidonet)"),
        Forged(2, "addr: 2:250/11@fidonet"), Forged(2, "pwd protected session (MD5)"),
        At(2, "done (from 2:250/99@fidonet, OK, S/R: 0/2 (0/6 bytes))")},
       {"0001abcd.pkt", "a.pkt", "b.tic"},
       {{true, true, "2:250/11@fidonet (hub), password-protected"},
        {true, false, "2:250/99@fidonet (other)"},
        {true, false, "2:250/99@fidonet (other)"}}},
      {"files called like binkd's lines are files of those names",
       {At(1, "incoming session with other"), At(1, "addr: 2:250/99@fidonet"),
        At(1, "rcvd: -> C:\\IN\\rcvd_"), At(1, "rcvd: rcvd: (3, 3.00 CPS, 2:250/99@fidonet)"),
        At(1, "addr: -> C:\\IN\\addr_"), At(1, "rcvd: addr: (3, 3.00 CPS, 2:250/99@fidonet)"),
        At(1, "-> -> C:\\IN\\->"), At(1, "rcvd: -> (3, 3.00 CPS, 2:250/99@fidonet)"),
        At(1, "done (from 2:250/99@fidonet, OK, S/R: 0/3 (0/9 bytes))"),
        At(2, "incoming session with hub"), At(2, "addr: 2:250/11@fidonet"),
        At(2, "pwd protected session (MD5)")},
       {"rcvd_", "addr_", "->", "rcvd:"},
       {{true, false, "2:250/99@fidonet (other)"},
        {true, false, "2:250/99@fidonet (other)"},
        {true, false, "2:250/99@fidonet (other)"},
        {false, false}}},
      {"a named file whose session shows no address is judged, not unknown",
       {At(1, "call to 2:250/11@fidonet"), At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)"),
        At(2, "rcvd: b.pkt (3, 3.00 CPS)"), At(3, "incoming session with h"),
        At(3, "rcvd: c.pkt (3, 3.00 CPS)")},
       {"a.pkt", "b.pkt", "c.pkt"},
       {{true, false, "-unknown-"}, {true, false, "-unknown-"}, {true, false, "(h)"}}},
      {"lines of other programs name nothing",
       {"! 08:22:25  Moved A.PKT to BAD\\A.PKT", "* 08:22:25  RCVD A.PKT",
        "+ 24 Mar 08:22:25 [1]rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)"},
       {"a.pkt"},
       {{false, false}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.Files.clear();
    // Without a fresh state, receipts or texts left by the case before could leak into this one,
    // as many cases use the same name a.pkt.
    state = ScanState{};
    for (const std::string& name : c.inbound) {
      // The suffix test is case-sensitive, so a new case has to spell the extension in lower case
      // to get the value for .tic files.
      AddInbound(name, name.ends_with(".tic") ? 2 : 1);
    }
    FullScanOf(Lf(c.lines));
    // Must stop the test on a mismatch, because the loop below indexes the table by the expected
    // entries. Files stand in the table in the order they were added, so inbound and expected have
    // to be kept in the same order and of the same length.
    ASSERT_EQ(table.Files.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(c.inbound[i]);
      const check::InboundFile& file = table.Files[i];
      EXPECT_EQ(file.NamedInLog, c.expected[i].named);
      EXPECT_EQ(file.Verified, c.expected[i].verified);
      // The table's origin is compared with the first 45 characters of the expected one.
      // "2:250/11@fidonet (hub.example.org), password-protected" has 54, so it is compared up to
      // "password-"; the host of 300 letters is compared up to its 27th. The uncut text is checked
      // by the console test.
      EXPECT_EQ(file.Origin.view(), std::string_view(c.expected[i].origin).substr(0, 45));
      EXPECT_EQ(file.NotProtected, c.expected[i].not_protected);
    }
  }
}

TEST_F(BinkdScanTest, ReadsCrLfLinesAndNoLinesEndedByALoneCr) {
  AddInbound("a.pkt");
  AddInbound("b.pkt");
  // The lone CR joins the "x" line and the "rcvd:" line of b.pkt into one line whose message
  // begins with "x", so b.pkt must stay unnamed. The CR LF lines before it must lose their CR as
  // part of the line end.
  FullScanOf(At(1, "incoming session with h") + "\r\n" + At(1, "addr: 2:250/11@fidonet") + "\r\n" +
             At(1, "rcvd: a.pkt (3, 3.00 CPS, 2:250/11@fidonet)") + "\r\n" + At(1, "x") + "\r" +
             At(1, "rcvd: b.pkt (3, 3.00 CPS, 2:250/11@fidonet)") + "\n");
  EXPECT_TRUE(table.File(1).Verified);
  EXPECT_FALSE(table.File(2).NamedInLog);
}

TEST_F(BinkdScanTest, TellsTheSenderOnTheConsoleAsLogged) {
  AddInbound("0001abcd.pkt");
  AddInbound("b.tic", 2);
  std::vector<std::string> lines = TwoSessions();
  // PID 7 has the listed address but no password, so b.tic fails on protection alone and its
  // origin must say so.
  lines.push_back(At(7, "incoming session with plain.example.com"));
  lines.push_back(At(7, "addr: 2:250/11@fidonet"));
  lines.push_back(At(7, "rcvd: b.tic (3, 3.00 CPS, 2:250/11@fidonet)"));
  FullScanOf(Lf(lines));
  // The whole output is compared, so the test also fails on an extra block. 4d2e0001.pkt is
  // received in the log but was not added to the inbound, and must not be reported. The origin
  // appears here at full length.
  EXPECT_EQ(dos.Output(),
            "*TARGET FILE* 0001abcd.pkt\r\n"
            "*FROM* 2:250/11@fidonet (hub.example.org), password-protected\r\n\r\n"
            "*TARGET FILE* b.tic\r\n"
            "*FROM* 2:250/11@fidonet (plain.example.com), not password-protected\r\n\r\n");
  EXPECT_EQ(table.File(1).Time.view(), "24 Mar 08:22:25");
  EXPECT_EQ(table.File(1).Sender.view(), "2:250/11@fidonet");
}

// A hub's sessions by the dozen at once, each naming its own file and the one file they all
// send, twice over: every file is judged by the session of its own line, whatever the
// sessions between; and the session table holds no more sessions than ran at once, however
// often the PIDs come back.
TEST_F(BinkdScanTest, JudgesEachFileOfManySessionsAtOnceByItsOwnSession) {
  // More than BinkdLog's kSessionOrigins of 16, so the senders it keeps cannot have a place for
  // each session, and one session's sender must not be given out for another's.
  constexpr int kSessions = 40;
  // Together with the password that odd sessions get, this yields all four combinations: session 0
  // is listed without a password, 1 unlisted with one, 2 unlisted without, 3 listed with one.
  const auto address = [](int i) {
    return std::string(i % 3 == 0 ? "2:250/11@fidonet" : "2:250/99@fidonet");
  };
  // Built by appending: GCC 12 takes "f" + std::to_string(i) for a copy of overlapping bytes
  // (-Wrestrict), a false alarm of that release.
  const auto numbered = [](std::string_view before, int i, std::string_view after) {
    std::string text(before);
    text += std::to_string(i);
    text += after;
    return text;
  };
  const auto name = [&numbered](int i) { return numbered("f", i, ".pkt"); };
  for (int i = 0; i < kSessions; ++i) {
    AddInbound(name(i));
  }
  AddInbound("all.pkt");
  AddInbound("all.tic", 2);
  std::vector<std::string> lines;
  // Each round uses PIDs 100 to 139 again after "done (" has ended them, so rounds two and three
  // must run on the sessions and slots freed by the one before.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kSessions; ++i) {
      lines.push_back(At(100 + i, numbered("incoming session with host", i, "")));
    }
    // Runs backwards so that the addresses arrive in another order than the session starts;
    // matching them by position instead of by PID would fail.
    for (int i = kSessions - 1; i >= 0; --i) {
      lines.push_back(At(100 + i, "addr: " + address(i)));
      if (i % 2 == 1) {
        lines.push_back(At(100 + i, "pwd protected session (MD5)"));
      }
    }
    for (int again = 0; again < 2; ++again) {
      for (int i = 0; i < kSessions; ++i) {
        const std::string rest = " (3, 3.00 CPS, " + address(i) + ")";
        lines.push_back(At(100 + i, "rcvd: " + name(i) + rest));
        lines.push_back(At(100 + i, "rcvd: all.pkt" + rest));
        lines.push_back(At(100 + i, "rcvd: all.tic" + rest));
      }
    }
    for (int i = 0; i < kSessions; ++i) {
      lines.push_back(At(100 + i, "done (from x, OK, S/R: 0/3 (0/9 bytes))"));
    }
  }
  dos.AddFile(kLog, Lf(lines));
  // The scan is put together by hand here, because the test looks into the format's state after
  // the scan has finished.
  LogScan scan = Scan();
  BinkdLog format(FormatContext{dos, state, settings});
  FullLogScan(scan, format);
  for (int i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(name(i));
    const check::InboundFile& file = table.File(static_cast<std::size_t>(i) + 1);
    // The password plays no part, as the *.PKT entry is not Secure: the address alone decides. The
    // table's File counts from 1.
    EXPECT_EQ(file.Verified, i % 3 == 0);
    // The longest origin, "2:250/11@fidonet (host39), password-protected", has exactly 45
    // characters, so it is compared uncut. A longer host name here would need the cut that the
    // case tests make.
    EXPECT_EQ(file.Origin.view(),
              address(i) + numbered(" (host", i, ")") + (i % 2 == 1 ? ", password-protected" : ""));
  }
  // The last session (39: 2:250/11, with a password) named the shared files last.
  EXPECT_EQ(table.File(kSessions + 1).Origin.view(),
            "2:250/11@fidonet (host39), password-protected");
  EXPECT_TRUE(table.File(kSessions + 1).Verified);
  // all.tic needs both the listed address and the password, and session 39 has both: 39 is
  // divisible by 3 and odd.
  EXPECT_TRUE(table.File(kSessions + 2).Verified);
  // Exactly 40, although 120 sessions were started: a larger number would mean that ended sessions
  // are not taken over.
  EXPECT_EQ(format.state().Sessions.size(), static_cast<std::size_t>(kSessions));
  EXPECT_EQ(format.state().UsedSlots, 0u);
  // The table is a power of two and at most half full, so 40 sessions at once need at least 80
  // slots, hence 128. The limit of 160 admits that and rejects 256, which a table that grew from
  // slots not given back would reach.
  EXPECT_LE(format.state().Slots.size(), std::size_t{4} * kSessions);
}

TEST_F(BinkdScanTest, TheExpressScanFallsBackWhenTheTailLacksASessionStart) {
  struct Case {
    std::string name;
    std::size_t tail_lines;  // how many of the log's last lines the tail holds whole
    bool full_scan;
  };
  const std::vector<std::string> lines = [] {
    // The filler lines start no session and receive nothing; they make the log longer than either
    // tail, so that the express scan really leaves part of it unread.
    std::vector<std::string> log(40, At(9, "receiving x.pkt (1 byte(s), off 0)"));
    const std::vector<std::string> two = TwoSessions();
    log.insert(log.end(), two.begin(), two.end());
    return log;
  }();
  // Eleven lines are all of TwoSessions, so the tail holds every session start. Six begin after
  // both starts, so the "rcvd:" line's sender is unsure and the log has to be read in full.
  const Case kCases[] = {
      {"the whole sessions", 11, false},
      {"without the session starts", 6, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.Files.clear();
    dos.ClearOutput();
    AddInbound("0001abcd.pkt");
    std::string tail;
    for (std::size_t i = lines.size() - c.tail_lines; i < lines.size(); ++i) {
      tail += lines[i] + "\n";
    }
    // One byte more than the tail's whole lines: the line before them is cut in the middle.
    ExpressScanOf(Lf(lines), static_cast<std::int32_t>(tail.size() + 1));
    // The message about an unknown origin serves as the sign that the express scan gave up. The
    // file must be verified in both cases, which shows that the full scan finds what the tail
    // lacked.
    EXPECT_EQ(dos.Output().find("*UNKNOWN FILE ORIGIN*") != std::string::npos, c.full_scan)
        << dos.Output();
    EXPECT_TRUE(table.File(1).Verified);
  }
}

// A name that a tail's "rcvd:" line gives without the "->" line before it is the name as
// sent, where binkd may have stored the file under another: the full scan that follows must
// judge every file as if the tail had never been read, in either direction.
TEST_F(BinkdScanTest, TheFullScanAloneDecidesWhenTheExpressScanFallsBack) {
  struct Case {
    std::string name;
    std::vector<std::string> before;  // the lines before the tail
    std::vector<std::string> tail;
    std::vector<Expected> expected;  // for 0001abcd.pkt, 0001abc0.pkt and b.tic
  };
  // In the first case the tail alone offers 0001abcd.pkt from the listed 2:250/11 and would verify
  // it, while the whole log shows it stored as 0001abc0.pkt. In the second the tail alone offers
  // b.tic without a known password and would mark it as not protected, while the whole log shows
  // the receipt to be 0001abc0.pkt's, from a protected session.
  const Case kCases[] = {
      {"the tail would verify a file that the whole log does not name",
       {At(1, "incoming session with hub"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "pwd protected session (MD5)"), At(1, "0001abcd.pkt -> C:\\IN\\0001abc0.pkt")},
       {At(1, "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)")},
       {{false, false},
        {true, true, "2:250/11@fidonet (hub), password-protected"},
        {false, false}}},
      {"the tail would fail a file that the whole log does not name",
       {At(1, "incoming session with hub"), At(1, "addr: 2:250/11@fidonet"),
        At(1, "pwd protected session (MD5)"), At(1, "b.tic -> C:\\IN\\0001abc0.pkt")},
       {At(1, "rcvd: b.tic (3, 3.00 CPS, 2:250/11@fidonet)")},
       {{false, false},
        {true, true, "2:250/11@fidonet (hub), password-protected"},
        {false, false}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    table.Files.clear();
    dos.ClearOutput();
    AddInbound("0001abcd.pkt");
    AddInbound("0001abc0.pkt");
    AddInbound("b.tic", 2);
    std::vector<std::string> lines(30, At(9, "receiving x.pkt (1 byte(s), off 0)"));
    lines.insert(lines.end(), c.before.begin(), c.before.end());
    lines.insert(lines.end(), c.tail.begin(), c.tail.end());
    // The tail is exactly the "rcvd:" line, with no byte of the "->" line before it.
    ExpressScanOf(Lf(lines), static_cast<std::int32_t>(Lf(c.tail).size()));
    // Stops the test if no fallback took place, since the checks below would then say nothing
    // about the full scan replacing the tail's results.
    ASSERT_NE(dos.Output().find("*UNKNOWN FILE ORIGIN*"), std::string::npos) << dos.Output();
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(table.Files[i].Name);
      EXPECT_EQ(table.Files[i].NamedInLog, c.expected[i].named);
      EXPECT_EQ(table.Files[i].Verified, c.expected[i].verified);
      EXPECT_EQ(table.Files[i].Origin.view(), std::string_view(c.expected[i].origin).substr(0, 45));
      EXPECT_EQ(table.Files[i].NotProtected, c.expected[i].not_protected);
    }
  }
}

TEST_F(BinkdScanTest, TheOriginQueryAnswersFromTheLastReceipt) {
  struct Case {
    std::string argument;
    std::string answer;
  };
  std::vector<std::string> lines = TwoSessions();
  // This later session sends 0001abcd.pkt too but stores it as 0001abc0.pkt, so the query for the
  // first name must still answer with the hub, and the query for the second with this session.
  lines.push_back(At(3, "incoming session with late.example.com"));
  lines.push_back(At(3, "addr: 2:250/98@fidonet"));
  lines.push_back(At(3, "0001abcd.pkt -> C:\\IN\\0001abc0.pkt"));
  lines.push_back(At(3, "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/98@fidonet)"));
  // A remote's texts answer nothing.
  lines.push_back(Forged(2752, "rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/99@fidonet)"));
  // If forged lines counted, this one would give forged.pkt a listed sender, and the one before it
  // would turn the answer for 0001abcd.pkt to 2:250/99.
  lines.push_back(Forged(2752, "rcvd: forged.pkt (3, 3.00 CPS, 2:250/11@fidonet)"));
  // The arguments come in both cases, while the log has the names in lower case: the match must
  // ignore case, and the answer gives the name in capitals.
  const Case kCases[] = {
      {"0001abcd.pkt",
       "0001ABCD.PKT came from 2:250/11@fidonet (hub.example.org), password-protected, "
       "24 Mar 08:22:25"},
      {"0001ABC0.PKT",
       "0001ABC0.PKT came from 2:250/98@fidonet (late.example.com), 24 Mar "
       "08:22:25"},
      {"4d2e0001.pkt",
       "4D2E0001.PKT came from 2:250/99@fidonet (other.example.net), 24 Mar "
       "08:22:25"},
      {"none.pkt", "I don't know where NONE.PKT came from"},
      {"forged.pkt", "I don't know where FORGED.PKT came from"},
  };
  // Written once for all the queries, so an answer must not depend on the queries before it. The
  // test adds no inbound file, so the log alone has to supply the answer.
  AddLog(Lf(lines));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    const testing::QueryAnswer answer = Query(c.argument);
    // A name the log does not know is an ordinary answer too and ends with 0.
    EXPECT_EQ(answer.exit_code, 0);
    EXPECT_EQ(answer.output, c.answer + "\r\n");
  }
}

}  // namespace
}  // namespace kestrane::logscan
