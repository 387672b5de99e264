// The readers of what a file claims, on any bytes under a name of each kind (a packet, a TIC
// file, an ARCmail bundle), read through the in-memory machine:
//   - the reading ends, and a file is readable exactly when it gave claims;
//   - every claim has its net, node and point, a packet's claim its header type, and an
//     archive's claim the name of its entry: at most 255 characters, no control character;
//   - a packet is readable exactly when it has 58 bytes and version 2 at 0x12, and its
//     claim is the same as the header's alone gives; a TIC's claims are those of its text;
//   - the addresses and reasons shown hold no control character;
//   - the file is only opened and read, never created, renamed or deleted, and a second
//     reading gives the same claims.
// Everything runs under AddressSanitizer, so a read outside a buffer is a finding too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "claims/claim.h"
#include "claims/read_claims.h"
#include "fuzz/fuzz_check.h"
#include "platform/memory_dos.h"

namespace kestrane::fuzz {
namespace {

constexpr std::string_view kNames[] = {"C:\\IN\\0001ABCD.PKT", "C:\\IN\\NODEDIFF.TIC",
                                       "C:\\IN\\00FA0002.MO0", "C:\\IN\\BUNDLE.ZIP"};

bool Printable(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

void CheckClaim(const claims::Claim& claim, claims::FileKind kind) {
  FUZZ_REQUIRE(claim.Address.Net && claim.Address.Node && claim.Address.Point);
  FUZZ_REQUIRE((claim.Header == claims::HeaderType::None) == (kind == claims::FileKind::Tic));
  FUZZ_REQUIRE(claim.Entry.empty() == (kind != claims::FileKind::Archive));
  FUZZ_REQUIRE(claim.Entry.size() <= 255 && Printable(claim.Entry));
  FUZZ_REQUIRE(Printable(claims::AddressText(claim)));
}

}  // namespace
}  // namespace kestrane::fuzz

// Input: one byte that picks the name, then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  using namespace kestrane::fuzz;
  Input input(data, size);
  const std::string_view path = kNames[input.Byte() % std::size(kNames)];
  const std::string_view bytes = input.Rest();

  platform::MemoryDos dos;
  dos.AddDirectory("C:\\IN");
  dos.AddFile(path, bytes);
  const claims::FileClaims read = claims::ReadClaims(dos, path);
  FUZZ_REQUIRE(read.Kind == claims::KindOfName(path.substr(path.rfind('\\') + 1)));
  FUZZ_REQUIRE(read.Readable() != read.Claims.empty());
  FUZZ_REQUIRE(read.ErrorEntry.size() <= 255 && Printable(read.ErrorEntry));
  FUZZ_REQUIRE(Printable(claims::ErrorText(read)));
  for (const claims::Claim& claim : read.Claims) {
    CheckClaim(claim, read.Kind);
  }
  const std::span<const std::uint8_t> header(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
  if (read.Kind == claims::FileKind::Packet) {
    const bool packet = bytes.size() >= 58 && header[0x12] == 2 && header[0x13] == 0;
    FUZZ_REQUIRE(read.Readable() == packet);
    FUZZ_REQUIRE(read.Claims ==
                 claims::ReadPacketHeader(
                     header.first(std::min<std::size_t>(bytes.size(), claims::kPacketHeaderSize)))
                     .Claims);
  }
  if (read.Kind == claims::FileKind::Tic) {
    FUZZ_REQUIRE(read.Claims == claims::ReadTicText(bytes).Claims);
  }
  // Only the one open: nothing is created, renamed, deleted or unpacked to a file.
  FUZZ_REQUIRE(dos.Calls() == std::vector<std::string>{"Open " + std::string(path)});
  const claims::FileClaims again = claims::ReadClaims(dos, path);
  FUZZ_REQUIRE(again.Error == read.Error && again.Claims == read.Claims);
  return 0;
}
