// The shape of any log: read through blocks of any size, from the tail of a log of any size,
// it is the shape of the same bytes taken at once, and a log said to be of another format
// holds a line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "logscan/log_shape.h"
#include "platform/memory_dos.h"
#include "run/settings.h"

// Input: the reader's block size, then the log.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  using namespace kestrane::fuzz;
  Input input(data, size);
  std::vector<char> buffer(BufferSizeOf(input.Byte()));
  const std::string_view log = input.Rest();

  platform::MemoryDos dos;
  dos.AddFile("C:\\FD\\FD.LOG", log);
  const std::optional<logscan::LogShape> shape =
      logscan::ReadLogShape(dos, "C:\\FD\\FD.LOG", buffer);
  FUZZ_REQUIRE(shape.has_value());
  // A fuzzer's log is smaller than the tail, so all of it is read.
  logscan::LogShapeReader whole(true);
  whole.Take(log);
  FUZZ_REQUIRE(*shape == whole.Finish());
  for (const run::LogFormatRow& row : run::kLogFormats) {
    const auto at = static_cast<std::size_t>(row.Format);
    FUZZ_REQUIRE(logscan::ShapeMismatch(*shape, row.Format).empty() || shape->HasLines);
    FUZZ_REQUIRE(!shape->Lines[at] || shape->HasLines);
    FUZZ_REQUIRE(!shape->LfLines[at] || shape->HasLines);
  }
  return 0;
}
