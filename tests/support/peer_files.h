// Files that real FidoNet tools write, for the tests of what a file claims: packets written
// by Debian's crashwrite (crashmail's packet writer) and bundles made with the zip tool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

// Empty when crashwrite and zip are installed, else the reason the test skips.
[[nodiscard]] std::string MissingPacketTools();

// Writes with crashwrite a packet whose header claims `from` (PKTFROMADDR, also the
// message's origin), addressed to 2:250/10, with the packet password when one is given;
// stores it as dir/name and returns that path. Empty when crashwrite failed.
std::filesystem::path WritePacket(const std::filesystem::path& dir, const std::string& name,
                                  const std::string& from, const std::string& password = {});

// Zips the files (by their names, without folders) into dir/name with the zip tool; false
// when it failed.
bool ZipFiles(const std::filesystem::path& dir, const std::string& name,
              const std::vector<std::filesystem::path>& files);

}  // namespace kestrane::testing
