// The log reader and the log scan on any log bytes, read through small blocks so that lines
// cross block boundaries all the time, by every format of log_formats.h:
//   - the reader, through the format and the form of its block pass that the input picks
//     (or none), delivers the lines that the plain model of the reader's rules gives
//     (tests/support's PlainReaderLines: the format's line end and longest line, Ctrl-Z as the last
//     byte of a read, a line feed at the start of a run, the cut), tells a cut line as it does, and
//     every line goes through the format's rules;
//   - Position never passes FileSize, and FileSize is the size of the log;
//   - a log without the bytes whose meaning depends on the block (a Ctrl-Z, and in a log of
//     CR lines a line feed without a carriage return before it) gives the same lines, and the
//     full scan the same marks and console output, with any block size and any form of the
//     block pass as without one, and the scan verifies no record that none of its lines
//     named;
//   - a sequence of Seek, FileSize and ReadLine calls from the input delivers, after each
//     Seek, the bytes from the position sought (the reader of CR lines);
//   - the reader of the log journal's source, begun by StartAt at a line's start that the
//     input picks, through the format and its block pass, delivers the lines of the plain
//     model from there on (PlainReaderLinesFrom), and reads no byte before the start.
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
#include "journal/log_source.h"
#include "logscan/byte_search.h"
#include "logscan/line_reader.h"
#include "logscan/log_format.h"
#include "logscan/log_formats.h"
#include "logscan/log_scan.h"
#include "platform/memory_dos.h"
#include "run/run_end.h"
#include "run/settings.h"
#include "tests/support/plain_reader.h"
#include "tests/support/scan_rig.h"

namespace kestrane::fuzz {
namespace {

using testing::PlainLine;

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
using kestrane::platform::kCtrlZ;
constexpr std::size_t kMaxLines = 20000;

// Every form of the block pass that the machine has, and none.
std::vector<logscan::Kernel> Kernels() {
  std::vector<logscan::Kernel> kernels = {logscan::Kernel::None};
  for (const logscan::Kernel kernel :
       {logscan::Kernel::Plain, logscan::Kernel::Sse2, logscan::Kernel::Avx2}) {
    if (logscan::HasKernel(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

// The log without the bytes whose meaning depends on where the blocks fall.
std::string BlockIndependent(std::string_view log, logscan::LineEnd line_end) {
  std::string plain(log);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == kCtrlZ) {
      plain[i] = 'Z';
    } else if (line_end == logscan::LineEnd::CarriageReturn && plain[i] == kLineFeed &&
               (i == 0 || plain[i - 1] != kCarriageReturn)) {
      plain[i] = 'L';
    }
  }
  return plain;
}

// The line that a ReadLine starting at byte `at` of a block-independent log of CR lines
// delivers, and where the next one starts; nothing when there is no line left.
std::optional<std::string> LineAt(std::string_view log, std::size_t& at) {
  if (at >= log.size()) {
    return std::nullopt;
  }
  // The log as one block: its bytes mean the same in any.
  const std::vector<PlainLine> lines = testing::PlainReaderLines(
      log, log.size(), logscan::LineEnd::CarriageReturn, logscan::kLongestLine, at, 1);
  const std::size_t end = log.find(kCarriageReturn, at);
  at = end == std::string_view::npos ? log.size() : end + 1;
  if (lines.empty()) {
    return std::nullopt;
  }
  return lines.front().text;
}

// One machine with the log, an inbound table and a safe list for the scan; the paths that a
// binkd log stores its files under are in C:\FD\IN.
struct ScanMachine : testing::ScanRig {
  ScanMachine(std::string_view log, std::size_t block_size, run::LogFormat format)
      : ScanRig(kLog, block_size) {
    AddLog(log);
    settings.LogFormat = format;
    settings.InboundDir = "C:\\FD\\IN";
    dos.AddDirectory("C:\\FD\\IN");
    safe_list.Entries.push_back({"*.MO?", {"2:250/11", "2:250/12"}});
    safe_list.Entries.push_back({"*.ZIP", {}});
    safe_list.Entries.push_back({"*.PKT", {"9:110/20"}});
    AddInbound("0001ABCD.MO1", 1);
    AddInbound("A.ZIP", 2);
    AddInbound("BA.ZIP", 2);
    AddInbound("12345678.PKT", 3);
    AddInbound("a.zip", 1);                    // the twin of A.ZIP
    AddInbound("X_Y~0001.PKT", 3, "x|y.pkt");  // found by its alias and by its real name
  }
};

// Reads the whole log through the format, every line also through its rules.
template <logscan::LogFormat Format>
std::vector<PlainLine> ReadAll(std::string_view log, std::size_t block_size,
                               logscan::Kernel kernel) {
  ScanMachine machine(log, block_size, Format::kFormat);
  Format format(machine.Context(kernel));
  logscan::LineReader reader(machine.dos, kLog, machine.buffer, &format, Format::kLineEnd,
                             Format::kLongestLine);
  FUZZ_REQUIRE(reader.Status() == logscan::kReaderSuccess);
  std::vector<PlainLine> lines;
  std::string_view line;
  while (lines.size() < kMaxLines && reader.ReadLineInPlace(line)) {
    FUZZ_REQUIRE(line.size() <= Format::kLongestLine);
    FUZZ_REQUIRE(reader.Position() <= log.size());
    lines.push_back({std::string(line), reader.LineCut()});
    static_cast<void>(format.ExamineLine(line, reader.LineCut()));
  }
  FUZZ_REQUIRE(reader.Position() <= log.size());
  FUZZ_REQUIRE(reader.FileSize() == log.size());
  return lines;
}

// What a full scan leaves: the console output and every record's marks.
template <logscan::LogFormat Format>
std::string FullScan(std::string_view log, std::size_t block_size, logscan::Kernel kernel) {
  ScanMachine machine(log, block_size, Format::kFormat);
  logscan::LogScan scan = machine.Scan(kernel);
  try {
    logscan::FullLogScan(scan);
  } catch (const run::RunEnd&) {
    FUZZ_REQUIRE(false);  // the log is there and readable: the scan runs to its end
  }
  std::string outcome = machine.dos.Output();
  for (const check::InboundFile& file : machine.table.Files) {
    FUZZ_REQUIRE(file.NamedInLog || !file.Verified);
    outcome += '|' + file.Name + (file.Verified ? "+" : "-") + file.Origin.str() + '|' +
               file.Time.str() + (file.NotProtected ? "!" : "");
  }
  return outcome;
}

// The lines from the line start numbered `pick` (of 0 and every byte after a line end), read
// from the journal's plain source of the log by StartAt.
template <logscan::LogFormat Format>
void CheckStartAt(std::string_view log, std::size_t block_size, logscan::Kernel kernel,
                  std::size_t pick) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t at = 0; at < log.size(); ++at) {
    if (log[at] == static_cast<char>(Format::kLineEnd)) {
      starts.push_back(at + 1);
    }
  }
  const std::size_t start = starts[pick % starts.size()];
  ScanMachine machine(log, block_size, Format::kFormat);
  Format format(machine.Context(kernel));
  journal::PlainLogSource source(machine.dos, kLog);
  logscan::LineReader reader(machine.dos, source, machine.buffer, &format, Format::kLineEnd,
                             Format::kLongestLine);
  reader.StartAt(start);
  std::vector<PlainLine> lines;
  std::string_view line;
  while (lines.size() < kMaxLines && reader.ReadMarkedLine(line)) {
    lines.push_back({std::string(line), reader.LineCut()});
    static_cast<void>(format.ExamineLine(line, reader.LineCut()));
  }
  FUZZ_REQUIRE(reader.BytesRead() <= log.size() - start);
  // The marks may pass over lines: the lines delivered are the model's, some left out.
  const std::vector<PlainLine> model =
      testing::PlainReaderLinesFrom(log, block_size, Format::kLineEnd, Format::kLongestLine, start);
  std::size_t next = 0;
  for (const PlainLine& delivered : lines) {
    while (next < model.size() && !(model[next] == delivered)) {
      ++next;
    }
    FUZZ_REQUIRE(next < model.size());
    ++next;
  }
  if (kernel == logscan::Kernel::None) {
    FUZZ_REQUIRE(lines.size() == std::min(model.size(), kMaxLines));
  }
}

template <logscan::LogFormat Format>
void CheckFormat(std::string_view log, std::size_t block_size, logscan::Kernel kernel,
                 std::size_t pick) {
  CheckStartAt<Format>(log, block_size, kernel, pick);
  const std::vector<PlainLine> model = testing::PlainReaderLines(
      log, block_size, Format::kLineEnd, Format::kLongestLine, 0, kMaxLines);
  const std::string plain = BlockIndependent(log, Format::kLineEnd);
  const std::string scanned =
      FullScan<Format>(plain, testing::ScanRig::kBufferSize, logscan::Kernel::None);
  const std::vector<PlainLine> plain_lines =
      ReadAll<Format>(plain, testing::ScanRig::kBufferSize, logscan::Kernel::None);
  FUZZ_REQUIRE(ReadAll<Format>(log, block_size, kernel) == model);
  FUZZ_REQUIRE(ReadAll<Format>(plain, block_size, kernel) == plain_lines);
  FUZZ_REQUIRE(FullScan<Format>(plain, block_size, kernel) == scanned);
}

// Each format of the table, by its class.
template <logscan::LogFormat... Formats>
void CheckFormats(logscan::FormatList<Formats...> /*classes*/, std::string_view log,
                  std::size_t block_size, logscan::Kernel kernel, std::size_t pick) {
  (CheckFormat<Formats>(log, block_size, kernel, pick), ...);
}

struct Operation {
  std::uint8_t kind = 0;
  std::uint16_t value = 0;
};

// The calls of the input on a block-independent log of CR lines, each checked against where
// the next line must start.
void RunOperations(std::string_view log, std::size_t block_size,
                   const std::vector<Operation>& operations) {
  ScanMachine machine(log, block_size, run::LogFormat::FrontDoor);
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

// Input: the block size, a byte of the number of calls (up to 31, its low five bits) and of
// the form of the block pass (the rest), three bytes for each call (kind and a 16-bit value;
// the first call's value also picks the line start of the StartAt reading), then the log.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  using namespace kestrane::fuzz;
  Input input(data, size);
  const std::size_t block_size = BufferSizeOf(input.Byte());
  const std::uint8_t calls = input.Byte();
  const std::vector<logscan::Kernel> kernels = Kernels();
  const logscan::Kernel kernel = kernels[(calls / 32) % kernels.size()];
  std::vector<Operation> operations(calls % 32);
  for (Operation& operation : operations) {
    operation.kind = input.Byte();
    operation.value = input.Word();
  }
  const std::string_view log = input.Rest();

  CheckFormats(logscan::LogFormatClasses{}, log, block_size, kernel,
               operations.empty() ? 0 : operations.front().value);
  RunOperations(BlockIndependent(log, logscan::LineEnd::CarriageReturn), block_size, operations);
  return 0;
}
