// The origin query on any log (of each format of the table) and any query name, through small
// blocks: it always ends the run with exit code 0 (never a run-time error, never by
// returning) after exactly one answer line, which names the file in upper case. A name that
// no received name can be (one with a blank or a path separator in it, or none at all) is
// never answered as found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "run/log_formats.h"
#include "run/settings.h"
#include "tests/support/scan_rig.h"

namespace kestrane::fuzz {
namespace {

constexpr std::string_view kLog = "C:\\FD\\FD.LOG";

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string Upper(std::string_view text) {
  std::string upper(text.substr(0, 255));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

}  // namespace
}  // namespace kestrane::fuzz

// Input: the block size, a mode byte (bit 0: no log file; the bits above it: the row of the
// log's format, a binkd log's files stored in C:\FD\IN), the length of the query name and
// the name (its carriage returns dropped: no command line holds one), then the log.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  using namespace kestrane::fuzz;
  Input input(data, size);
  testing::ScanRig rig(kLog, BufferSizeOf(input.Byte()));
  const std::uint8_t mode = input.Byte();
  const bool log_missing = (mode & 1) != 0;
  std::string argument(input.Take(input.Byte()));
  std::erase(argument, '\r');
  const std::string_view log = input.Rest();

  rig.dos.AddDirectory("C:\\FD");
  if (!log_missing) {
    rig.AddLog(log);
  }
  rig.settings.LogFormat = run::kLogFormats[(mode >> 1) % run::kLogFormatCount].Format;
  rig.settings.InboundDir = "C:\\FD\\IN";
  rig.dos.AddDirectory("C:\\FD\\IN");
  const testing::QueryAnswer answer = rig.Query(argument);
  FUZZ_REQUIRE(answer.exit_code == 0);
  FUZZ_REQUIRE(!answer.run_time_error);
  const std::string& output = answer.output;
  FUZZ_REQUIRE(Count(output, "\r\n") == 1);
  FUZZ_REQUIRE(output.ends_with("\r\n"));
  const std::string name = Upper(argument);
  if (log_missing) {
    FUZZ_REQUIRE(output == "File not found.\r\n");
  } else {
    const bool unknown = output == "I don't know where " + name + " came from\r\n";
    FUZZ_REQUIRE(unknown || output.starts_with(name + " came from "));
    if (name.empty() || name.find_first_of(" \\/:") != std::string::npos) {
      FUZZ_REQUIRE(unknown);
    }
  }
  return 0;
}
