// The log journal's scan held to a full scan of all the bytes the journal has read, in their
// order: random sequences of mailer sessions of both formats, written in pieces that cut
// lines anywhere, between them runs, killed runs (their transaction rolled back), dry runs,
// broken runs (a user break at the first block) and rotations (renamed to .1 or .0,
// compressed to .1.gz, copied and truncated, truncated, replaced). After every run that
// decides, every record must be decided as the plain full scan of those bytes decides it, and
// the journal must tell the rotation as the model of the logs says.
//
// The model of what the journal has read is kept beside it: a chain of the logs' contents
// (each log a lineage of bytes: a truncated log's new bytes are another lineage, even in the
// same file), how far each was read, and where a fresh scan state begins (after a rotation
// whose old log no rotated name holds any more). Every log begins with a line of its own, so
// that no two lineages share the bytes before a place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check/safe_list.h"
#include "logscan/binkd_log.h"
#include "logscan/frontdoor_log.h"
#include "logscan/journal_scan.h"
#include "logscan/log_reader.h"
#include "logscan/log_scan.h"
#include "platform/memory_dos.h"
#include "platform/memory_state_store.h"
#include "run/console.h"
#include "run/run_end.h"
#include "support/kernels.h"
#include "support/log_files.h"

namespace kestrane::logscan {
namespace {

constexpr std::string_view kLogFile = "C:\\LOG\\MAIL.LOG";
constexpr std::string_view kReferenceLog = "C:\\REF\\READ.LOG";
constexpr std::string_view kStatePath = "C:\\STATE.DB";
constexpr std::string_view kRunTime = "2027-01-04 10:00:00";

// --- The mailers' lines ----------------------------------------------------------------------

using Random = std::mt19937;

std::size_t Pick(Random& random, std::size_t count) {
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}
bool Chance(Random& random, int percent) {
  return static_cast<int>(Pick(random, 100)) < percent;
}
template <class T>
const T& OneOf(Random& random, const std::vector<T>& values) {
  return values[Pick(random, values.size())];
}

// The names the mailers receive: twins that differ only in case, a name that only an alias
// shows and the alias itself (a remote may name its file so), a long name, and any of them
// in another letter case now and then.
const std::vector<std::string> kSentNames = {"0001abcd.pkt",
                                             "0001ABCD.PKT",
                                             "good.pkt",
                                             "GOOD.PKT",
                                             "Nodediff.zip",
                                             "4D2E0001.PKT",
                                             "a\x01"
                                             "b.pkt",
                                             "A_~1F2E.PKT",
                                             "other.zip",
                                             "a-long-name-of-a-nodelist.zip"};

std::string SentName(Random& random) {
  std::string name = OneOf(random, kSentNames);
  if (Chance(random, 20)) {
    for (char& c : name) {
      if (Chance(random, 50) && c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  return name;
}

// The inbound names a run may find: a name no line holds exactly beside its twins, binkd's
// renamed one, and a safe alias with the real name behind it.
struct InboundName {
  std::string Name;
  std::string HostName;
};
const std::vector<InboundName> kInboundNames = {{"0001abcd.pkt", ""},
                                                {"0001ABCD.PKT", ""},
                                                {"good.pkt", ""},
                                                {"GOOD.PKT", ""},
                                                {"Good.Pkt", ""},
                                                {"NODEDIFF.ZIP", ""},
                                                {"4d2e0001.pkt", ""},
                                                {"0001abc0.pkt", ""},
                                                {"A_~1F2E.PKT",
                                                 "a\x01"
                                                 "b.pkt"},
                                                {"A-Long-Name-Of-A-Nodelist.zip", ""}};

std::string Clock(Random& random) {
  char text[16];
  std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", Pick(random, 24), Pick(random, 60),
                Pick(random, 60));
  return text;
}

struct FrontDoorLines {
  using Format = FrontDoorLog;
  static constexpr std::string_view kName = "FrontDoor";

  static std::string Line(std::string text, Random& random) {
    if (Chance(random, 3)) {
      text.insert(Pick(random, text.size()), "\n");  // a lone line feed is a character here
    }
    return text + (Chance(random, 5) ? "\r" : "\r\n");
  }
  static std::string Start(std::size_t lineage) {
    return "# 00:00:00  Log " + std::to_string(lineage) + " started\r\n";
  }
  static std::string Session(Random& random) {
    const std::string time = Clock(random);
    std::string lines;
    if (Chance(random, 20)) {
      lines += Line(
          "----------  Sun 0" + std::to_string(1 + Pick(random, 9)) + " May 91, FrontDoor 2.00",
          random);
    }
    const std::string system = Chance(random, 8) ? std::string(260, 'S') : "Some Board, Kiel";
    lines += Line("+ " + time + "  " + system + "  " +
                      OneOf(random, std::vector<std::string>{"2:250/11@fidonet", "2:250/12",
                                                             "2:250/99@fidonet", "2:250/11@FIDONET",
                                                             "@nowhere"}),
                  random);
    lines += Line("= " + time + "  SYSOP: " +
                      OneOf(random, std::vector<std::string>{"Jens Olsen", "pete rask", "X"}),
                  random);
    for (std::size_t file = Pick(random, 4); file > 0; --file) {
      std::string name = SentName(random);
      if (Chance(random, 10)) {
        name = "C:\\FD\\IN\\" + name;
      }
      if (Chance(random, 5)) {
        name += std::string(260, 'x');  // a line the reader cuts names nothing
      }
      lines += Line("* " + time + "  RCVD " + name + " (12 bytes)", random);
      if (Chance(random, 30)) {
        lines += Line("* " + time + "  CPS: 1006 (211 bytes)", random);
      }
    }
    lines += Line("+ " + time + "  Session completed", random);
    return lines;
  }
};

struct BinkdLines {
  using Format = BinkdLog;
  static constexpr std::string_view kName = "binkd";

  static std::string Start(std::size_t lineage) {
    return "+ 01 Jan 00:00:00 [1] log " + std::to_string(lineage) + " started\n";
  }
  // Two sessions of their own PIDs, whose lines interleave.
  static std::string Session(Random& random) {
    std::vector<std::string> first = OneSession(random, 100 + Pick(random, 5));
    std::vector<std::string> second = OneSession(random, 200 + Pick(random, 5));
    std::string lines;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < first.size() || b < second.size()) {
      const bool take_first = b == second.size() || (a < first.size() && Chance(random, 50));
      lines += take_first ? first[a++] : second[b++];
    }
    return lines;
  }

 private:
  static std::vector<std::string> OneSession(Random& random, std::size_t pid) {
    const std::string prefix = "+ 24 Mar " + Clock(random) + " [" + std::to_string(pid) + "] ";
    const std::vector<std::string> addresses = {"2:250/11@fidonet", "2:250/12@fidonet",
                                                "2:250/99@fidonet"};
    std::vector<std::string> lines;
    switch (Pick(random, 3)) {
      case 0:
        lines.push_back(prefix + "incoming session with hub.example.org [192.0.2.10]\n");
        break;
      case 1:
        lines.push_back(prefix + "outgoing session with node.example.net:24554 [198.51.100.7]\n");
        break;
      default:
        lines.push_back(prefix + "call to 2:250/11@fidonet\n");
        break;
    }
    for (std::size_t count = Pick(random, 3); count > 0; --count) {
      lines.push_back(prefix + "addr: " + OneOf(random, addresses) +
                      (Chance(random, 15) ? " (n/a or busy)" : "") + "\n");
    }
    if (Chance(random, 50)) {
      lines.push_back(prefix + "pwd protected session (MD5)\n");
    }
    if (Chance(random, 20)) {
      lines.push_back("- 24 Mar 08:22:24 [" + std::to_string(pid) + "] addr: 2:250/11@fidonet\n");
    }
    for (std::size_t file = Pick(random, 4); file > 0; --file) {
      const std::string name = SentName(random);
      switch (Pick(random, 4)) {
        case 0:
          lines.push_back(prefix + name + " -> C:\\IN\\" + name + "\n");
          break;
        case 1: {
          std::string renamed = name;
          renamed[renamed.find('.') - 1] = '0';
          lines.push_back(prefix + name + " -> C:\\IN\\" + renamed + "\n");
          break;
        }
        case 2:
          lines.push_back(prefix + name + " -> C:\\OTHER\\" + name + "\n");
          break;
        default:
          break;  // a receipt without its stored line
      }
      lines.push_back(prefix + "rcvd: " + name + " (3, 3.00 CPS, " + OneOf(random, addresses) +
                      ")\n");
    }
    if (Chance(random, 85)) {
      lines.push_back(prefix + "done (from 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))\n");
    }
    return lines;
  }
};

// --- The logs, and what the journal has read of them ----------------------------------------

enum class Rotation { Renamed, RenamedToZero, Compressed, CopiedAndTruncated, Truncated, Replaced };
enum class RunKind { Committed, Killed, Dry, Broken };

// A log's lineage up to where the journal read it, and whether a fresh scan state began it.
struct Segment {
  std::size_t Lineage;
  std::size_t End;
  bool Fresh;
};

// What a run of the journal reads, as the model of the logs tells it.
enum class Standing { First, Grown, Found, Lost };

// What the sequences met, so that a test that passes is known to have seen each case.
struct Seen {
  std::map<Standing, std::size_t> Standings;
  std::size_t CompressedFound = 0;
  std::size_t Named = 0;
  std::size_t Verified = 0;
  std::size_t NotProtected = 0;
  std::size_t Broken = 0;
};

template <class Lines>
class JournalModel {
 public:
  using Format = typename Lines::Format;
  static constexpr char kLineEnd = static_cast<char>(Format::kLineEnd);

  JournalModel(std::uint32_t seed, logscan::Kernel kernel, std::size_t buffer_size, Seen& seen)
      : random_(seed), kernel_(kernel), buffer_(buffer_size), seen_(seen) {
    dos_.AddDirectory("C:\\LOG");
    dos_.AddDirectory("C:\\REF");
    dos_.AddDirectory("C:\\IN");
    dos_.AddDirectory("C:\\OTHER");
    settings_.LogFile = kLogFile;
    settings_.InboundDir = "C:\\IN";
    settings_.LogFormat = Format::kFormat;
    run::SafeListLines lines;
    if (Format::kFormat == run::LogFormat::Binkd) {
      lines = {"*.PKT SECURE 2:250/11", "*.ZIP 2:250/12", "*.PKT 2:250/99"};
    } else {
      lines = {"*.PKT 2:250/11", "*.ZIP 2:250/12 2:250/99@othernet", "*.PKT 2:250/99"};
    }
    check::BuildSafeList(lines, safe_list_);
    NewLineage();
    dos_.AddFile(kLogFile, lineages_[current_]);
  }

  // One step of the sequence: a piece of the mailer's lines, a run or a rotation.
  void Step() {
    const std::size_t roll = Pick(random_, 100);
    if (roll < 45) {
      Write();
    } else if (roll < 75) {
      Run(RunKind::Committed);
    } else if (roll < 80) {
      Run(RunKind::Killed);
    } else if (roll < 84) {
      Run(RunKind::Dry);
    } else if (roll < 87) {
      Run(RunKind::Broken);
    } else {
      Rotate(static_cast<Rotation>(Pick(random_, 6)));
    }
  }

 private:
  // The mailer goes on: the next bytes of its lines, up to anywhere in a line.
  void Write() {
    while (pending_.size() < 400) {
      pending_ += Lines::Session(random_);
    }
    const std::size_t count = 1 + Pick(random_, pending_.size());
    Append(pending_.substr(0, count));
    pending_.erase(0, count);
  }

  void Append(std::string_view bytes) {
    lineages_[current_] += bytes;
    dos_.AddFile(kLogFile, lineages_[current_]);  // the same file, grown
  }

  void NewLineage() {
    current_ = lineages_.size();
    lineages_.push_back(Lines::Start(current_));
  }

  // The names the journal looks at hold only this rotation's old log: the earlier ones move
  // on (to .2, .2.gz ...), out of its sight.
  void Rotate(Rotation rotation) {
    SCOPED_TRACE("rotation " + std::to_string(static_cast<int>(rotation)));
    for (const char* suffix : {".1", ".0", ".1.gz"}) {
      (void)dos_.Delete(std::string(kLogFile) + suffix);
    }
    rotated_.clear();
    const std::size_t old = current_;
    NewLineage();
    const std::string plain1 = std::string(kLogFile) + ".1";
    switch (rotation) {
      case Rotation::Renamed:
      case Rotation::RenamedToZero: {
        const std::string to =
            std::string(kLogFile) + (rotation == Rotation::Renamed ? ".1" : ".0");
        ASSERT_EQ(dos_.Rename(kLogFile, to), platform::kNoError);
        rotated_[to] = old;
        break;
      }
      case Rotation::Compressed:
        dos_.AddFile(std::string(kLogFile) + ".1.gz", testing::Gzipped(lineages_[old]));
        ASSERT_EQ(dos_.Delete(kLogFile), platform::kNoError);
        rotated_[std::string(kLogFile) + ".1.gz"] = old;
        break;
      case Rotation::CopiedAndTruncated:
        dos_.AddFile(plain1, lineages_[old]);
        rotated_[plain1] = old;
        break;
      case Rotation::Truncated:
        break;
      case Rotation::Replaced:
        ASSERT_EQ(dos_.Delete(kLogFile), platform::kNoError);
        break;
    }
    // The same file emptied after a copy or a truncation, else a new one.
    dos_.AddFile(kLogFile, lineages_[current_]);
  }

  // Where the journal's reading of a log stops: after its last whole line, and the line feed
  // of a CR LF that ends the log, which begins no line.
  [[nodiscard]] static std::size_t WholeEnd(const std::string& content) {
    const std::size_t last = content.rfind(kLineEnd);
    if (last == std::string::npos) {
      return 0;
    }
    return last + 2 == content.size() && content.back() == '\n' ? content.size() : last + 1;
  }

  [[nodiscard]] Standing StandingNow(std::string* old_log) const {
    if (!place_) {
      return Standing::First;
    }
    if (*place_ == current_) {
      return Standing::Grown;
    }
    for (const auto& [name, lineage] : rotated_) {
      if (lineage == *place_) {
        *old_log = name;
        return Standing::Found;
      }
    }
    return Standing::Lost;
  }

  // The chain as a committed run leaves it.
  [[nodiscard]] std::vector<Segment> ChainAfterRun(Standing standing) const {
    std::vector<Segment> chain = chain_;
    const std::size_t whole = WholeEnd(lineages_[current_]);
    switch (standing) {
      case Standing::First:
      case Standing::Lost:
        chain.push_back({current_, whole, true});
        break;
      case Standing::Grown:
        chain.back().End = whole;
        break;
      case Standing::Found:
        chain.back().End = lineages_[*place_].size();  // read to its end, last line and all
        chain.push_back({current_, whole, false});
        break;
    }
    return chain;
  }

  void Run(RunKind kind) {
    SCOPED_TRACE("run " + std::to_string(runs_) + " kind " +
                 std::to_string(static_cast<int>(kind)));
    ++runs_;
    const check::InboundTable unmarked = Inbound();
    std::string old_log;
    const Standing standing = StandingNow(&old_log);
    check::InboundTable table = unmarked;
    ScanState state;
    LogScan scan{dos_, console_, settings_, safe_list_, table, state, buffer_, kernel_};
    Journal journal(store_);
    journal.KeepChanges = kind != RunKind::Dry;
    journal.Time = kRunTime;
    ASSERT_EQ(store_.Open(kStatePath, journal.KeepChanges ? platform::StoreAccess::ReadWrite
                                                          : platform::StoreAccess::ReadOnly),
              "");
    if (journal.KeepChanges) {
      ASSERT_EQ(store_.Begin(), "");
    }
    if (kind == RunKind::Broken) {
      ++seen_.Broken;
      dos_.RequestBreak();
      EXPECT_THROW((void)ReadJournal(scan, journal), run::RunEnd);
      // Every end of a run but its death keeps what the register saw.
      ASSERT_EQ(store_.Commit(), "");
      return;  // nothing was read: the journal stands where it stood
    }
    ASSERT_TRUE(ReadJournal(scan, journal)) << journal.Failure;
    ASSERT_TRUE(DecideFromJournal(scan, journal)) << journal.Failure;
    ExpectReading(journal.Reading, standing, old_log);
    ++seen_.Standings[standing];
    seen_.CompressedFound += old_log.ends_with(".gz") ? 1 : 0;
    for (const check::InboundFile& file : table.Files) {
      seen_.Named += file.NamedInLog ? 1 : 0;
      seen_.Verified += file.Verified ? 1 : 0;
      seen_.NotProtected += file.NotProtected ? 1 : 0;
    }
    const std::vector<Segment> chain = ChainAfterRun(standing);
    ExpectDecisions(table, Reference(unmarked, chain));
    if (kind == RunKind::Killed) {
      store_.Rollback();
      return;
    }
    if (kind == RunKind::Committed) {
      ASSERT_EQ(store_.Commit(), "");
      chain_ = chain;
      // A line feed read past once is not read again: the place never goes back.
      place_offset_ =
          std::max(standing == Standing::Grown ? place_offset_ : 0, WholeEnd(lineages_[current_]));
      place_ = current_;
    }
    dos_.ClearOutput();
  }

  void ExpectReading(const JournalReading& reading, Standing standing,
                     const std::string& old_log) const {
    EXPECT_EQ(reading.From, standing == Standing::Grown ? place_offset_ : 0);
    EXPECT_EQ(reading.Rotated, standing == Standing::Found || standing == Standing::Lost);
    EXPECT_EQ(reading.OldLog, old_log);
    EXPECT_EQ(reading.OldLogMissing, standing == Standing::Lost);
  }

  // The inbound of a run: some of the names, a few found by two masks.
  [[nodiscard]] check::InboundTable Inbound() {
    check::InboundTable table;
    for (const InboundName& name : kInboundNames) {
      if (!Chance(random_, 60)) {
        continue;
      }
      const std::size_t copies = Chance(random_, 10) ? 2 : 1;
      for (std::size_t copy = 0; copy < copies; ++copy) {
        check::InboundFile file;
        file.Name = name.Name;
        file.HostName = name.HostName;
        file.EntryIndex =
            static_cast<check::EntryNumber>(1 + Pick(random_, safe_list_.EntryCount()));
        table.Files.push_back(file);
      }
    }
    return table;
  }

  // The plain full scan of the chain's bytes, in order, each log read from its start as a
  // full scan reads a file, the scan state carried from one to the next but where a fresh one
  // begins.
  [[nodiscard]] check::InboundTable Reference(const check::InboundTable& unmarked,
                                              const std::vector<Segment>& chain) {
    check::InboundTable table = unmarked;
    ScanState state;
    LogScan scan{dos_, console_, settings_, safe_list_, table, state, buffer_, Kernel::None};
    std::optional<Format> format;
    for (const Segment& segment : chain) {
      if (segment.Fresh || !format) {
        format.emplace(FormatContext{dos_, state, settings_, Kernel::None});
      }
      dos_.AddFile(kReferenceLog, lineages_[segment.Lineage].substr(0, segment.End));
      LogReader reader(dos_, console_, kReferenceLog, buffer_, &*format, Format::kLineEnd,
                       Format::kLongestLine);
      log_scan_detail::ExamineLines(scan, reader, *format);
    }
    return table;
  }

  static void ExpectDecisions(const check::InboundTable& journal,
                              const check::InboundTable& reference) {
    ASSERT_EQ(journal.Files.size(), reference.Files.size());
    for (std::size_t i = 0; i < journal.Files.size(); ++i) {
      const check::InboundFile& got = journal.Files[i];
      const check::InboundFile& want = reference.Files[i];
      SCOPED_TRACE(want.Name);
      EXPECT_EQ(got.NamedInLog, want.NamedInLog);
      EXPECT_EQ(got.Verified, want.Verified);
      EXPECT_EQ(got.NotProtected, want.NotProtected);
      EXPECT_EQ(got.Sender.view(), want.Sender.view());
      EXPECT_EQ(got.Origin.view(), want.Origin.view());
      EXPECT_EQ(got.Time.view(), want.Time.view());
      EXPECT_EQ(got.SenderAsLogged, want.SenderAsLogged);
      EXPECT_EQ(got.OriginAsLogged, want.OriginAsLogged);
      EXPECT_EQ(got.SentBy.Addresses, want.SentBy.Addresses);
      EXPECT_EQ(got.SentBy.PasswordProtected, want.SentBy.PasswordProtected);
    }
  }

  Random random_;
  Kernel kernel_;
  platform::MemoryDos dos_;
  run::Console console_{dos_};
  run::Settings settings_;
  check::SafeList safe_list_;
  platform::MemoryStateStore store_;
  std::vector<char> buffer_;
  std::string pending_;
  std::vector<std::string> lineages_;
  std::size_t current_ = 0;
  std::map<std::string, std::size_t> rotated_;  // the rotated names that hold an old log
  std::optional<std::size_t> place_;            // the lineage the journal's place is in
  std::size_t place_offset_ = 0;
  std::vector<Segment> chain_;
  std::size_t runs_ = 0;
  Seen& seen_;
};

template <class Lines>
Seen RunSequences() {
  Seen seen;
  std::vector<Kernel> kernels = kestrane::testing::MachineKernels();
  kernels.push_back(Kernel::None);
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    const Kernel kernel = kernels[seed % kernels.size()];
    const std::size_t buffer = std::vector<std::size_t>{61, 256, 16384}[seed % 3];
    SCOPED_TRACE(std::string(Lines::kName) + " seed " + std::to_string(seed) + ", " +
                 kestrane::testing::KernelName(kernel) + ", blocks of " + std::to_string(buffer));
    JournalModel<Lines> model(seed, kernel, buffer, seen);
    for (int step = 0; step < 120 && !::testing::Test::HasFatalFailure(); ++step) {
      model.Step();
    }
    if (::testing::Test::HasFailure()) {
      break;  // one seed's failures tell the fault; the others would repeat them
    }
  }
  return seen;
}

void ExpectEveryCaseSeen(const Seen& seen) {
  for (const Standing standing :
       {Standing::First, Standing::Grown, Standing::Found, Standing::Lost}) {
    EXPECT_GE(seen.Standings.count(standing) ? seen.Standings.at(standing) : 0, 10u)
        << static_cast<int>(standing);
  }
  EXPECT_GE(seen.CompressedFound, 5u);
  EXPECT_GE(seen.Broken, 20u);
  EXPECT_GE(seen.Named, 500u);
  EXPECT_GE(seen.Verified, 100u);
}

TEST(JournalScan, DecidesEveryFileAsAFullScanOfAllTheBytesItReadOfAFrontDoorLog) {
  ExpectEveryCaseSeen(RunSequences<FrontDoorLines>());
}

TEST(JournalScan, DecidesEveryFileAsAFullScanOfAllTheBytesItReadOfABinkdLog) {
  const Seen seen = RunSequences<BinkdLines>();
  ExpectEveryCaseSeen(seen);
  EXPECT_GE(seen.NotProtected, 20u);  // SECURE, and a session without its password
}

}  // namespace
}  // namespace kestrane::logscan
