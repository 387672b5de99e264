// The log scan finds line ends, "SYSOP:" and the received keyword once per block, as bits,
// and FrontDoor's marks skip the lines that those bits rule out. These tests run generated
// logs full of the awkward cases (every letter case, texts split across blocks, long lines,
// NULs, lone line feeds, Ctrl-Z) through the scan with small buffers, and compare what it
// prints and marks with a plain reading of the same log: every line read byte by byte and
// handed to the rules of frontdoor_rules whole, with no marks in front of them. Each scan runs
// with every form of the marks' block pass that the machine has, and without the pass.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "logscan/frontdoor_log.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/log_scan.h"
#include "logscan/received_names.h"
#include "platform/memory_dos.h"
#include "run/run_end.h"
#include "support/kernels.h"
#include "support/plain_reader.h"
#include "support/scan_rig.h"
#include "text/text_ops.h"

namespace kestrane::logscan {
namespace {

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";
// Generated logs per test; each runs through every buffer size.
constexpr int kRounds = 60;

using testing::PlainLine;

// The reader's rules, byte by byte, from the byte `from` on (a Seek to it when it is not 0).
std::vector<PlainLine> PlainLines(const std::string& file, std::size_t block_size,
                                  std::size_t from = 0) {
  return testing::PlainReaderLines(file, block_size, LineEnd::CarriageReturn, kLongestLine, from);
}

// The express scan's lines: from the byte `from` on, without the first one when the byte
// before it ends no line.
std::vector<PlainLine> PlainTailLines(const std::string& file, std::size_t block_size,
                                      std::size_t from) {
  std::vector<PlainLine> lines = PlainLines(file, block_size, from);
  const bool whole = from == 0 || file[from - 1] == '\r' ||
                     (file[from - 1] == '\n' && from >= 2 && file[from - 2] == '\r');
  if (!whole && !lines.empty()) {
    lines.erase(lines.begin());
  }
  return lines;
}

struct PlainRecord {
  std::string name;
  check::EntryNumber entry;
  std::string host_name;
  bool verified = false;
  std::string origin;
  std::string time;
  // The sender's texts whole, as the record keeps them besides the cut ones.
  struct Whole {
    std::string sender;
    std::vector<std::string> sent_by;
    std::string origin_as_logged;
    std::string sender_as_logged;
  } whole;
};

// The rules of frontdoor_rules on every line, with no marks in front of them: what the
// scan must print and mark whatever the marks pass over.
struct PlainScan {
  explicit PlainScan(const run::Settings& settings) : settings(settings) {}

  void Examine(const PlainLine& plain) {
    const std::string_view received = ApplyRules(rules, settings, plain.text, plain.cut);
    if (received.empty()) {
      return;
    }
    ReceivedNames names(*table);
    for (const std::size_t number : names.Named(received)) {
      Mark(records[number - 1], table->File(number));
    }
  }

  void Mark(PlainRecord& record, const check::InboundFile& file) {
    ExtractOrigin(rules, state);
    const check::Sender sender = ConnectLineSender(rules, state);
    record.verified = check::IsListed(*safe_list, file.EntryIndex, sender);
    output += "*TARGET FILE* " + file.Name + "\r\n";
    output += "*FROM* " + text::CapitalizeWords(state.OriginText).str() + " " +
              text::CapitalizeWords(rules.SysopText).str() + "\r\n\r\n";
    record.origin = state.OriginText.str().substr(0, 45);
    record.time = state.TimeText.str().substr(0, 25);
    record.whole.sender = state.SenderAddress.str();
    record.whole.sent_by = sender.Addresses;
    record.whole.origin_as_logged = state.OriginAsLogged.str();
    record.whole.sender_as_logged = state.SenderAsLogged.str();
  }

  const run::Settings& settings;
  FrontDoorState rules;
  ScanState state;
  std::string output;
  std::vector<PlainRecord> records;
  const check::SafeList* safe_list = nullptr;
  const check::InboundTable* table = nullptr;
};

// Pieces that the generated lines are made of: the mailer's prefixes, the texts the rules look
// for in odd letter cases, the inbound names and names that merely contain them.
using namespace std::string_view_literals;
const std::string_view kPieces[] = {
    "+ 02:04:15  ",
    "* 02:05:01  ",
    "* 02:05:01  RCVD ",
    "* 02:05:01  rcvd c:\\in\\",
    "= 02:04:15  ",
    "  ",
    " ",
    "-",
    "a-",
    "+",
    "*",
    "/",
    "rcvd",
    "RCVD",
    "RcVd",
    "rCvD",
    "RCVD ",
    "rcvd  ",
    "RCV",
    "RCVDX",
    "SYSOP:",
    "sysop:",
    "SySoP:",
    "SYSOP",
    "sysop ",
    "P:",
    "p:",
    ":",
    "SSYSOP:",
    "A.ZIP",
    "a.zip",
    "BA.ZIP",
    "0001abcd.mo1",
    "0001ABCD.MO1",
    "x.mo1",
    "A.ZIP,",
    "\\in\\A.ZIP",
    "c:a.zip",
    "/in/",
    "x|y.mo1",
    "X|Y.MO1",
    "X_Y~0001.MO1",
    "0001ABCD.MO1 ",
    "2:250/11",
    "2:250/11@fidonet",
    "2:250/99",
    "@",
    "John Smith",
    "\\IN\\",
    "\0"sv,
    "\n",
    "\x1a",
    "\t",
    "Some BBS",
};

std::string Piece(std::mt19937& random) {
  return std::string(kPieces[random() % std::size(kPieces)]);
}

std::string GeneratedLog(std::mt19937& random) {
  std::string log;
  const int lines = 20 + static_cast<int>(random() % 60);
  for (int i = 0; i < lines; ++i) {
    std::string line;
    const int pieces = 1 + static_cast<int>(random() % 8);
    for (int p = 0; p < pieces; ++p) {
      line += Piece(random);
    }
    // Lengths about the cut to 80 characters and the longest line of 255.
    const std::size_t lengths[] = {0, 0, 0, 0, 78, 79, 80, 81, 254, 255, 256, 300};
    const std::size_t length = lengths[random() % std::size(lengths)];
    if (length > line.size()) {
      // Padded to the length, with a text the rules look for at its end or just past it.
      const char* const tails[] = {" RCVD A.ZIP", " SYSOP: x", " 2:250/11", " 2:250/99 "};
      const std::string tail = tails[random() % std::size(tails)];
      const std::size_t shift = random() % 4;
      line.resize(length + shift - std::min(length + shift - line.size(), tail.size()), 'x');
      line += tail;
      line.resize(length);
    }
    log += line;
    const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\r\n\r\n", "\r\r\n"};
    log += ends[random() % std::size(ends)];
  }
  if (random() % 4 == 0) {
    log += "\x1a";
  }
  return log;
}

// One machine with the log, three safe list entries (one of them listing nobody) and inbound
// names that stand in one another or are in lower case.
struct Machine : testing::ScanRig {
  explicit Machine(const std::string& log) : ScanRig(kLog) {
    dos.AddDirectory("C:\\FD");
    AddLog(log);
    safe_list.Entries.push_back({"*.MO?", {"2:250/11"}});
    safe_list.Entries.push_back({"*.*", {"2:250/99"}});
    safe_list.Entries.push_back({"*.ZIP", {}});
    // Twins in letter case, one file found by two masks, and one under a safe alias.
    const PlainRecord files[] = {{"A.ZIP", 2, "", false, {}, {}, {}},
                                 {"BA.ZIP", 1, "", false, {}, {}, {}},
                                 {"0001abcd.mo1", 1, "", false, {}, {}, {}},
                                 {"A.ZIP", 3, "", false, {}, {}, {}},
                                 {"X.MO1", 2, "", false, {}, {}, {}},
                                 {"a.zip", 1, "", false, {}, {}, {}},
                                 {"0001ABCD.MO1", 2, "", false, {}, {}, {}},
                                 {"X_Y~0001.MO1", 1, "x|y.mo1", false, {}, {}, {}}};
    for (const PlainRecord& record : files) {
      AddInbound(record.name, record.entry, record.host_name);
      plain.records.push_back(record);
    }
    plain.safe_list = &safe_list;
    plain.table = &table;
  }

  PlainScan plain{settings};
};

// The scan printed, marked and left its format's state as the plain reading did.
void ExpectThePlainScan(Machine& run, FrontDoorLog& format) {
  ASSERT_EQ(run.dos.Output(), run.plain.output);
  for (std::size_t i = 0; i < run.plain.records.size(); ++i) {
    const check::InboundFile& file = run.table.File(i + 1);
    ASSERT_EQ(file.Verified, run.plain.records[i].verified) << i;
    ASSERT_EQ(file.Origin.view(), run.plain.records[i].origin) << i;
    ASSERT_EQ(file.Time.view(), run.plain.records[i].time) << i;
    ASSERT_EQ(file.Sender.view(), run.plain.records[i].whole.sender) << i;
    ASSERT_EQ(file.SentBy.Addresses, run.plain.records[i].whole.sent_by) << i;
    ASSERT_EQ(file.OriginAsLogged, run.plain.records[i].whole.origin_as_logged) << i;
    ASSERT_EQ(file.SenderAsLogged, run.plain.records[i].whole.sender_as_logged) << i;
  }
  ASSERT_EQ(format.state().DateText.view(), run.plain.rules.DateText.view());
  ASSERT_EQ(format.state().SysopText.view(), run.plain.rules.SysopText.view());
  ASSERT_EQ(format.state().ConnectLine.view(), run.plain.rules.ConnectLine.view());
}

// Every form of the block pass that the machine has, and the scan without one.
std::vector<Kernel> ScanKernels() {
  std::vector<Kernel> kernels = testing::MachineKernels();
  kernels.push_back(Kernel::None);
  return kernels;
}

TEST(FastPath, PrintsAndMarksAsThePlainRulesDo) {
  std::mt19937 random(20240505);
  const std::size_t sizes[] = {1, 2, 3, 5, 7, 13, 63, 64, 65, 80, 127, 128, 129, 200, 256, 16384};
  for (int round = 0; round < kRounds; ++round) {
    const std::string log = GeneratedLog(random);
    for (const std::size_t size : sizes) {
      for (const Kernel kernel : ScanKernels()) {
        SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(size) + ", " +
                     testing::KernelName(kernel));
        Machine run(log);
        run.buffer.assign(size, 0);
        LogScan scan = run.Scan();
        FrontDoorLog format(run.Context(kernel));
        FullLogScan(scan, format);
        for (const PlainLine& line : PlainLines(log, size)) {
          run.plain.Examine(line);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectThePlainScan(run, format));
      }
    }
  }
}

TEST(FastPath, ExpressScanPrintsAndMarksAsThePlainRulesDo) {
  std::mt19937 random(19910505);
  const std::size_t sizes[] = {1, 7, 64, 65, 129, 16384};
  for (int round = 0; round < kRounds; ++round) {
    const std::string log = GeneratedLog(random);
    const std::size_t tail = 1 + random() % (log.size() + 10);
    for (const std::size_t size : sizes) {
      for (const Kernel kernel : ScanKernels()) {
        SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(size) +
                     ", tail " + std::to_string(tail) + ", " + testing::KernelName(kernel));
        Machine run(log);
        run.settings.ExpressMode = true;
        run.settings.ExpressTailBytes = static_cast<std::int32_t>(tail);
        run.buffer.assign(size, 0);
        LogScan scan = run.Scan();
        FrontDoorLog format(run.Context(kernel));
        ExpressLogScan(scan, format);
        bool full = log.size() <= tail;
        if (!full) {
          run.plain.output += "*EXPRESS MODE ENABLED*\r\n\r\n";
          for (const PlainLine& line : PlainTailLines(log, size, log.size() - tail)) {
            run.plain.Examine(line);
          }
          for (const PlainRecord& record : run.plain.records) {
            full = full || !record.verified;
          }
          if (full) {
            run.plain.output += "*UNKNOWN FILE ORIGIN*  Express mode disengauged...\r\n\r\n";
            run.plain.rules.ConnectLine.Clear();
            run.plain.rules.ConnectLineCut = false;
            run.plain.rules.ConnectLineAsLogged.Clear();
            // The full scan decides alone: nothing the tail marked is kept.
            for (PlainRecord& record : run.plain.records) {
              record.verified = false;
              record.origin.clear();
              record.time.clear();
              record.whole = {};
            }
          }
        }
        if (full) {
          for (const PlainLine& line : PlainLines(log, size)) {
            run.plain.Examine(line);
          }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectThePlainScan(run, format));
      }
    }
  }
}

// A hub's log: its links call again and again, each with its connect line's text after
// another time prefix, many more links than the scan keeps origins and "*FROM* " texts of,
// in every letter case and with prefixes after which the line's own text does not begin
// where a time's ends; each session names records under its own sysop text. The scan, which
// takes an origin apart once per text, prints and marks what the plain rules do.
std::string HubLog(std::mt19937& random) {
  const char* const prefixes[] = {"+ 02:04:15  ",
                                  "+ 23:59:59  ",
                                  "+ 1:2:3:45  ",
                                  "+ 02:04  ",
                                  "+02:04:15  ",
                                  "+ 02:04:15 ",
                                  "+ 02:04:15   ",
                                  "+  02:04:15  ",
                                  "+ 02 04 15  ",
                                  "+ ",
                                  "+",
                                  "+ 02:04:15  x",
                                  "+ 02:04:1\\  ",
                                  "+ 0204:15   ",
                                  "+ 02:04:151",
                                  "+ 02/04/15  ",
                                  "+ 02:04:1/5"};
  const char* const cases[] = {"Link", "LINK", "link", "lInK"};
  std::string log = "---------- Mon 02 Jan 91, FrontDoor 2.00\r\n";
  const int sessions = 40 + static_cast<int>(random() % 200);
  for (int session = 0; session < sessions; ++session) {
    std::string tail;
    const unsigned link = random() % 700;  // more links than places
    switch (random() % 10) {
      case 0:
        tail = "2:250/11";
        break;
      case 8:
        tail = "   ";
        break;
      case 9:
        break;
      case 1:
        tail = " " + std::string(cases[random() % 4]) + " 2:250/99";
        break;
      case 2:
        tail = "Some BBS  2:250/99@fidonet   ";
        break;
      default:
        tail = std::string(cases[random() % 4]) + " " + std::to_string(link) + ", Hub  2:251/" +
               std::to_string(link % 3 == 0 ? 11 : link) + "@fidonet";
    }
    const std::size_t lengths[] = {0, 0, 0, 0, 0, 254, 255, 256, 300};
    const std::size_t length = lengths[random() % std::size(lengths)];
    std::string line = prefixes[random() % std::size(prefixes)] + tail;
    if (length > line.size() && line.size() >= 12) {
      line = line.substr(0, 12) + std::string(length - line.size(), 'x') + line.substr(12);
    }
    log += line + "\r\n";
    log += "= 02:04:16  SYSOP: Sysop " + std::to_string(random() % 600) + "\r\n";
    const char* const received[] = {"A.ZIP",   "0001abcd.mo1", "X.MO1",   "a.zip",
                                    "x|y.mo1", "BA.ZIP",       "NONE.ZIP"};
    for (unsigned file = random() % 4; file > 0; --file) {
      log += std::string("* 02:05:01  RCVD ") + received[random() % std::size(received)] +
             " (100 bytes)\r\n";
    }
    if (random() % 16 == 0) {
      log += "---------- Tue 03 Jan 91, FrontDoor 2.00\r\n";
    }
  }
  return log;
}

TEST(FastPath, HubSessionsPrintAndMarkAsThePlainRulesDo) {
  std::mt19937 random(20270103);
  for (int round = 0; round < kRounds; ++round) {
    const std::string log = HubLog(random);
    for (const Kernel kernel : ScanKernels()) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + testing::KernelName(kernel));
      Machine run(log);
      LogScan scan = run.Scan();
      FrontDoorLog format(run.Context(kernel));
      FullLogScan(scan, format);
      for (const PlainLine& line : PlainLines(log, testing::ScanRig::kBufferSize)) {
        run.plain.Examine(line);
      }
      ASSERT_NO_FATAL_FAILURE(ExpectThePlainScan(run, format));
    }
  }
}

// TimeTextOf's short way to the second word of a line with the mailer's prefix gives what the
// word rule gives of every line.
TEST(FastPath, TimeTextIsTheDateAndTheSecondWord) {
  std::mt19937 random(3012027);
  const std::string_view bytes = " :+0a-\t";
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 24, ' ');
    for (char& c : line) {
      c = bytes[random() % bytes.size()];
    }
    FrontDoorState rules;
    rules.DateText = round % 3 == 0 ? "" : "MON 02 JAN 91";
    rules.ConnectLine = line;
    Line plain = rules.DateText;
    plain += ' ';
    plain += text::CopyWords(2, 1, line);
    ASSERT_EQ(TimeTextOf(rules).view(), Text<80>(plain).view()) << "'" << line << "'";
  }
}

// OriginOfOwnText's contract, by which a scan takes an origin apart once per text: two
// connect lines that it holds of, whose texts from kOriginTextStart on, as logged too, and
// cuts agree, give the same texts but the time, and the same sender, whatever their starts.
TEST(FastPath, AnOwnTextGivesItsOriginWhateverTheLineStart) {
  std::mt19937 random(1032027);
  const std::string_view bytes = " :/@2aA-x";
  const auto some = [&](std::size_t most) {
    std::string text(random() % (most + 1), ' ');
    for (char& c : text) {
      c = bytes[random() % bytes.size()];
    }
    return text;
  };
  int held = 0;
  for (int round = 0; round < 50000; ++round) {
    const std::string text = some(20);
    const std::string logged = random() % 4 == 0 ? some(20) : text;
    const bool cut = random() % 3 == 0;
    FrontDoorState states[2];
    ScanState origins[2];
    for (int i = 0; i < 2; ++i) {
      std::string prefix = some(kOriginTextStart);
      prefix.resize(kOriginTextStart, ' ');
      std::string prefix_logged = random() % 4 == 0 ? some(kOriginTextStart) : prefix;
      prefix_logged.resize(kOriginTextStart, ' ');
      states[i].DateText = "MON 02 JAN 91";
      states[i].ConnectLine = prefix + text;
      states[i].ConnectLineAsLogged = prefix_logged + logged;
      states[i].ConnectLineCut = cut;
      ExtractOrigin(states[i], origins[i]);
    }
    if (!OriginOfOwnText(states[0]) || !OriginOfOwnText(states[1])) {
      continue;
    }
    ++held;
    SCOPED_TRACE("'" + states[0].ConnectLine.str() + "' as '" +
                 states[0].ConnectLineAsLogged.str() + "', '" + states[1].ConnectLine.str() +
                 "' as '" + states[1].ConnectLineAsLogged.str() + "'");
    ASSERT_EQ(origins[0].OriginText.view(), origins[1].OriginText.view());
    ASSERT_EQ(origins[0].OriginAsLogged.view(), origins[1].OriginAsLogged.view());
    ASSERT_EQ(origins[0].SenderAddress.view(), origins[1].SenderAddress.view());
    ASSERT_EQ(origins[0].SenderAsLogged.view(), origins[1].SenderAsLogged.view());
    ASSERT_EQ(ConnectLineSender(states[0], origins[0]).Addresses,
              ConnectLineSender(states[1], origins[1]).Addresses);
  }
  ASSERT_GT(held, 1000);  // the pairs that the contract speaks of are many of them
}

}  // namespace
}  // namespace kestrane::logscan
