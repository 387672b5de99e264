// The SHA-256 of a file, read once through the platform in 64 KiB blocks (OpenSSL's digest
// does the arithmetic). A file that cannot be opened or read gives its DOS error and no
// digest.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace kestrane::quarantine {

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string Sha256Hex(std::string_view bytes);

[[nodiscard]] platform::DosError FileSha256(platform::Dos& dos, std::string_view path,
                                            std::string& hex);

}  // namespace kestrane::quarantine
