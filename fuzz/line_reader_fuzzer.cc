// The log reader and the log scan on any log bytes, read through small blocks so that lines
// cross block boundaries all the time:
//   - every delivered line holds at most 255 characters and is the line a plain model of
//     the block rules gives (Ctrl-Z as the last byte of a read, a line feed at the start of
//     a run, the cut at 255), and the reader tells a cut line as the model does;
//   - Position never passes FileSize, and FileSize is the size of the log;
//   - a log without the bytes whose meaning depends on the block (a Ctrl-Z, a line feed
//     without a carriage return before it) gives the same lines, and the full scan the same
//     marks and console output, with any block size;
//   - a sequence of Seek, FileSize and ReadLine calls from the input delivers, after each
//     Seek, the bytes from the position sought;
//   - the same log read as a binkd log (its lines end at line feeds) delivers each line
//     whole up to 64 KiB, as splitting the log at its line feeds gives it, and runs the full
//     scan to its end with the same marks and console output with any block size, and
//     verifies no record that none of its lines named.
// Everything runs under AddressSanitizer, so a read outside the buffer is a finding too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "fuzz/fuzz_check.h"
#include "logscan/binkd_log.h"
#include "logscan/frontdoor_rules.h"
#include "logscan/line_reader.h"
#include "logscan/log_scan.h"
#include "main/driver.h"
#include "platform/memory_dos.h"
#include "run/console.h"
#include "run/run_end.h"
#include "run/settings.h"

namespace kestrane::fuzz {
namespace {

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
using kestrane::platform::kCtrlZ;
constexpr std::size_t kMaxLines = 20000;

// A line as the reader delivers it, and whether it had to cut it.
struct ModelLine {
  std::string text;
  bool cut = false;
  friend bool operator==(const ModelLine&, const ModelLine&) = default;
};

// A run of bytes as it goes into a line: without a leading line feed, cut to what fits.
void AppendRun(ModelLine& line, std::string_view run) {
  if (!run.empty() && run.front() == kLineFeed) {
    run.remove_prefix(1);
  }
  const std::size_t room = 255 - std::min<std::size_t>(line.text.size(), 255);
  line.cut = line.cut || run.size() > room;
  line.text += run.substr(0, room);
}

// The lines a reader delivers from the start of the log until its first failed ReadLine,
// worked out block by block from the reading rules.
std::vector<ModelLine> ModelLines(std::string_view log, std::size_t block_size) {
  std::vector<ModelLine> lines;
  std::size_t next_block = 0;
  std::string_view rest;  // what the current block has not delivered yet
  for (;;) {
    ModelLine line;
    bool delivered = false;
    if (const std::size_t end = rest.find(kCarriageReturn); end != std::string_view::npos) {
      AppendRun(line, rest.substr(0, end));
      rest.remove_prefix(end + 1);
      delivered = true;
    } else {
      AppendRun(line, rest);
      rest = {};
    }
    while (!delivered) {
      std::string_view block;
      if (next_block * block_size < log.size()) {
        block = log.substr(next_block * block_size, block_size);
        ++next_block;
        if (block.back() == kCtrlZ) {
          block.remove_suffix(1);
        }
      }
      if (block.empty()) {  // the end of the data, for this call
        if (line.text.empty()) {
          return lines;
        }
        delivered = true;
        break;
      }
      if (const std::size_t end = block.find(kCarriageReturn); end != std::string_view::npos) {
        AppendRun(line, block.substr(0, end));
        rest = block.substr(end + 1);
        delivered = true;
      } else {
        AppendRun(line, block);
      }
    }
    lines.push_back(line);
    if (lines.size() == kMaxLines) {
      return lines;
    }
  }
}

// The log without the bytes whose meaning depends on where the blocks fall.
std::string BlockIndependent(std::string_view log) {
  std::string plain(log);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == kCtrlZ) {
      plain[i] = 'Z';
    } else if (plain[i] == kLineFeed && (i == 0 || plain[i - 1] != kCarriageReturn)) {
      plain[i] = 'L';
    }
  }
  return plain;
}

// The line that a ReadLine starting at byte `at` of a block-independent log delivers, and
// where the next one starts; nothing when there is no line left.
std::optional<std::string> LineAt(std::string_view log, std::size_t& at) {
  if (at >= log.size()) {
    return std::nullopt;
  }
  const std::size_t end = log.find(kCarriageReturn, at);
  ModelLine line;
  AppendRun(line, log.substr(at, end == std::string_view::npos ? log.size() - at : end - at));
  at = end == std::string_view::npos ? log.size() : end + 1;
  if (line.text.empty() && end == std::string_view::npos) {
    return std::nullopt;
  }
  return line.text;
}

// One machine with the log, an inbound table and a safe list for the scan.
struct ScanMachine {
  explicit ScanMachine(std::string_view log, std::size_t block_size) : buffer(block_size) {
    dos.AddFile(kLog, log);
    settings.LogFile = kLog;
    safe_list.Entries.push_back({"*.MO?", {"2:250/11", "2:250/12"}});
    safe_list.Entries.push_back({"*.ZIP", {}});
    safe_list.Entries.push_back({"*.PKT", {"9:110/20"}});
    for (const auto& [name, entry] :
         {std::pair<std::string_view, check::EntryNumber>{"0001ABCD.MO1", 1},
          {"A.ZIP", 2},
          {"BA.ZIP", 2},
          {"12345678.PKT", 3},
          {"a.zip", 1}}) {  // the twin of A.ZIP
      check::InboundFile file;
      file.Name = name;
      file.EntryIndex = entry;
      table.Files.push_back(file);
    }
    check::InboundFile aliased;  // found by its alias and by its real name
    aliased.Name = "X_Y~0001.PKT";
    aliased.HostName = "x|y.pkt";
    aliased.EntryIndex = 3;
    table.Files.push_back(aliased);
  }
  logscan::LogScan Scan() { return {dos, console, settings, safe_list, table, state, buffer}; }

  platform::MemoryDos dos;
  run::Console console{dos};
  run::Settings settings;
  check::SafeList safe_list;
  check::InboundTable table;
  logscan::ScanState state;
  std::vector<char> buffer;
};

// Reads the whole log; every line also goes through the rules.
std::vector<ModelLine> ReadAll(std::string_view log, std::size_t block_size) {
  ScanMachine machine(log, block_size);
  logscan::LineReader reader(machine.dos, kLog, machine.buffer);
  FUZZ_REQUIRE(reader.Status() == logscan::kReaderSuccess);
  std::vector<ModelLine> lines;
  logscan::FrontDoorState rules;
  Line line;
  while (lines.size() < kMaxLines && reader.ReadLine(line)) {
    FUZZ_REQUIRE(line.size() <= 255);
    FUZZ_REQUIRE(reader.Position() <= log.size());
    lines.push_back({line.str(), reader.LineCut()});
    static_cast<void>(logscan::ApplyRules(rules, machine.settings, line, reader.LineCut()));
  }
  FUZZ_REQUIRE(reader.Position() <= log.size());
  FUZZ_REQUIRE(reader.FileSize() == log.size());
  return lines;
}

// What a full scan leaves: the console output and every record's marks.
std::string FullScan(std::string_view log, std::size_t block_size) {
  ScanMachine machine(log, block_size);
  logscan::LogScan scan = machine.Scan();
  try {
    logscan::FullLogScan(scan);
  } catch (const run::RunEnd&) {
    FUZZ_REQUIRE(false);  // the log is there and readable: the scan runs to its end
  }
  std::string outcome = machine.dos.Output();
  for (const check::InboundFile& file : machine.table.Files) {
    outcome +=
        '|' + file.Name + (file.Verified ? "+" : "-") + file.Origin.str() + '|' + file.Time.str();
  }
  return outcome;
}

// The log read as a binkd log, its stored paths in C:\FD\IN: the console output and every
// record's marks.
std::string BinkdScan(std::string_view log, std::size_t block_size) {
  ScanMachine machine(log, block_size);
  machine.settings.LogFormat = run::LogFormat::Binkd;
  machine.settings.InboundDir = "C:\\FD\\IN";
  machine.dos.AddDirectory("C:\\FD\\IN");
  logscan::LogScan scan = machine.Scan();
  try {
    logscan::FullLogScan(scan);
  } catch (const run::RunEnd&) {
    FUZZ_REQUIRE(false);
  }
  std::string outcome = machine.dos.Output();
  for (const check::InboundFile& file : machine.table.Files) {
    FUZZ_REQUIRE(file.NamedInLog || !file.Verified);
    outcome += '|' + file.Name + (file.Verified ? "+" : "-") + file.Origin.str() + '|' +
               file.Time.str() + (file.NotProtected ? "!" : "");
  }
  return outcome;
}

// The lines of a binkd log without Ctrl-Z: the log split at its line feeds, a last line
// without one too, each whole up to the longest binkd line and cut there.
std::vector<ModelLine> ModelBinkdLines(std::string_view log) {
  std::vector<ModelLine> lines;
  while (!log.empty() && lines.size() < kMaxLines) {
    const std::size_t end = log.find(kLineFeed);
    const std::string_view line = log.substr(0, end);
    lines.push_back({std::string(line.substr(0, logscan::BinkdLog::kLongestLine)),
                     line.size() > logscan::BinkdLog::kLongestLine});
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
  }
  return lines;
}

// The lines a binkd log's reader delivers in place.
std::vector<ModelLine> ReadBinkd(std::string_view log, std::size_t block_size) {
  ScanMachine machine(log, block_size);
  logscan::LineReader reader(machine.dos, kLog, machine.buffer, nullptr, logscan::LineEnd::LineFeed,
                             logscan::BinkdLog::kLongestLine);
  std::vector<ModelLine> lines;
  std::string_view line;
  while (lines.size() < kMaxLines && reader.ReadLineInPlace(line)) {
    lines.push_back({std::string(line), reader.LineCut()});
  }
  return lines;
}

// The log without Ctrl-Z, the one byte whose meaning depends on the blocks in a binkd log.
std::string WithoutCtrlZ(std::string_view log) {
  std::string plain(log);
  std::replace(plain.begin(), plain.end(), kCtrlZ, 'Z');
  return plain;
}

struct Operation {
  std::uint8_t kind = 0;
  std::uint16_t value = 0;
};

// The calls of the input on a block-independent log, each checked against where the next
// line must start.
void RunOperations(std::string_view log, std::size_t block_size,
                   const std::vector<Operation>& operations) {
  ScanMachine machine(log, block_size);
  logscan::LineReader reader(machine.dos, kLog, machine.buffer);
  std::size_t next = 0;            // where the next ReadLine must start
  std::size_t bound = log.size();  // Position never passes it
  for (const Operation& operation : operations) {
    switch (operation.kind % 4) {
      case 0: {
        Line line;
        const std::optional<std::string> expected = LineAt(log, next);
        const bool read = reader.ReadLine(line);
        FUZZ_REQUIRE(read == expected.has_value());
        if (read) {
          FUZZ_REQUIRE(line.view() == *expected);
        }
        break;
      }
      case 1: {
        // Anywhere in the log, at its end, or somewhat past it.
        const std::size_t position = operation.value % (log.size() + 2 * block_size + 1);
        reader.Seek(position);
        if (position < log.size()) {
          FUZZ_REQUIRE(reader.Status() == logscan::kReaderSuccess);
          FUZZ_REQUIRE(reader.Position() == position);
          next = position;
          bound = log.size();
        } else {
          FUZZ_REQUIRE(reader.Status() == logscan::kReaderPastEndOfFile ||
                       reader.Status() == logscan::kReaderEndOfFile);
          // Past the end the reader stands at the block sought, which holds no data.
          FUZZ_REQUIRE(reader.Position() <= std::max(log.size(), position));
          next = log.size();
          bound = std::max(log.size(), position);
        }
        break;
      }
      case 2:
        FUZZ_REQUIRE(reader.FileSize() == log.size());
        break;
      default:
        break;
    }
    FUZZ_REQUIRE(reader.Position() <= bound);
    if (next < log.size()) {
      FUZZ_REQUIRE(reader.Position() == next);
    }
  }
}

}  // namespace
}  // namespace kestrane::fuzz

// Input: the block size, the number of calls (up to 31) and three bytes for each (kind and
// a 16-bit value), then the log.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane::fuzz;
  Input input(data, size);
  const std::size_t block_size = BufferSizeOf(input.Byte());
  std::vector<Operation> operations(input.Byte() % 32);
  for (Operation& operation : operations) {
    operation.kind = input.Byte();
    operation.value = input.Word();
  }
  const std::string_view log = input.Rest();

  FUZZ_REQUIRE(ReadAll(log, block_size) == ModelLines(log, block_size));
  const std::string plain = BlockIndependent(log);
  FUZZ_REQUIRE(ReadAll(plain, block_size) == ReadAll(plain, kestrane::main::kLogBufferSize));
  FUZZ_REQUIRE(FullScan(plain, block_size) == FullScan(plain, kestrane::main::kLogBufferSize));
  RunOperations(plain, block_size, operations);
  const std::string binkd = WithoutCtrlZ(log);
  FUZZ_REQUIRE(ReadBinkd(binkd, block_size) == ModelBinkdLines(binkd));
  FUZZ_REQUIRE(BinkdScan(binkd, block_size) == BinkdScan(binkd, kestrane::main::kLogBufferSize));
  return 0;
}
