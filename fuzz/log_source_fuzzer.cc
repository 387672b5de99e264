// The journal's log sources on any bytes: a gzip source never reads outside its buffers,
// whatever a .gz file holds; what it gives of the bytes a gzip writer compressed (in one
// member or two, read in pieces of any size) is those bytes, and a seek to any position
// gives the bytes from there on, as a plain source gives them of the plain file.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "journal/log_source.h"
#include "platform/memory_dos.h"

namespace {

using kestrane::journal::LogSource;

// One gzip member of the bytes, as gzip writes it.
std::string Gzipped(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    __builtin_trap();
  }
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  FUZZ_REQUIRE(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Everything from where the source stands, `piece` bytes at a time, up to a fault.
std::string ReadRest(LogSource& source, std::uint32_t piece, bool& fault) {
  std::string bytes;
  std::vector<char> buffer(piece);
  fault = false;
  for (;;) {
    std::uint32_t done = 0;
    const kestrane::platform::DosError error = source.Read(buffer.data(), piece, done);
    FUZZ_REQUIRE(done <= piece);
    bytes.append(buffer.data(), done);
    if (error != kestrane::platform::kNoError) {
      fault = true;
      return bytes;
    }
    if (done == 0) {
      return bytes;
    }
  }
}

}  // namespace

// Input: a mode, the piece size, a seek position and a split point, then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  using namespace kestrane::fuzz;
  Input input(data, size);
  const bool compress = (input.Byte() & 1) != 0;
  const std::uint32_t piece = static_cast<std::uint32_t>(BufferSizeOf(input.Byte()));
  const std::uint16_t seek = input.Word();
  const std::uint16_t split = input.Word();
  const std::string_view bytes = input.Rest();

  platform::MemoryDos dos;
  dos.AddFile("C:\\LOG\\BINKD", bytes);
  if (!compress) {
    // Any bytes as a .gz: whatever comes out, the reads stay within their pieces, and a
    // seek lands where the reading from the start got to.
    dos.AddFile("C:\\LOG\\BINKD.1.GZ", bytes);
    journal::GzipLogSource whole(dos, "C:\\LOG\\BINKD.1.GZ");
    bool fault = false;
    const std::string read = ReadRest(whole, piece, fault);
    FUZZ_REQUIRE(whole.Position() == read.size());
    FUZZ_REQUIRE(fault == !whole.Failure().empty());
    journal::GzipLogSource sought(dos, "C:\\LOG\\BINKD.1.GZ");
    const platform::DosError error = sought.Seek(seek);
    FUZZ_REQUIRE(error == platform::kNoError || fault);
    if (error == platform::kNoError && seek <= read.size()) {
      FUZZ_REQUIRE(sought.Position() == seek);
    }
    return 0;
  }
  // The bytes compressed, in two members split anywhere: all of them come out, and a seek
  // to any position gives the rest, as the plain file gives it.
  const std::size_t at = split % (bytes.size() + 1);
  dos.AddFile("C:\\LOG\\BINKD.1.GZ", Gzipped(bytes.substr(0, at)) + Gzipped(bytes.substr(at)));
  journal::GzipLogSource gzip(dos, "C:\\LOG\\BINKD.1.GZ");
  journal::PlainLogSource plain(dos, "C:\\LOG\\BINKD");
  bool fault = false;
  FUZZ_REQUIRE(ReadRest(gzip, piece, fault) == bytes && !fault);
  FUZZ_REQUIRE(gzip.Seek(seek) == platform::kNoError);
  FUZZ_REQUIRE(plain.Seek(seek) == platform::kNoError);
  const std::size_t from = std::min<std::size_t>(seek, bytes.size());
  FUZZ_REQUIRE(gzip.Position() == from && plain.Position() == from);
  const std::string rest = ReadRest(gzip, piece, fault);
  FUZZ_REQUIRE(rest == bytes.substr(from) && !fault);
  FUZZ_REQUIRE(ReadRest(plain, piece, fault) == rest && !fault);
  return 0;
}
