// --claims FILE: what a file says about its own sender, one line per claim, as the check
// would read it under CLAIMS. The packet password's text is never shown, only whether the
// header holds one. No configuration is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "claims/claim.h"
#include "platform/dos.h"

namespace kestrane::main {

// The lines for the file as the command line named it: "NAME claims 2:250/11.3: packet
// header type 2+, password present", for an archive "NAME claims 2:250/11 by 0001ABCD.PKT:
// ...", for a TIC file "NAME claims 2:251/5: TIC From line", and for a file whose claim
// cannot be read "NAME claims nothing readable: REASON".
[[nodiscard]] std::vector<std::string> ClaimLines(std::string_view name,
                                                  const claims::FileClaims& claims);

// Reads the file, writes its lines to the console and gives the exit code: 0 when it
// claims a sender, 1 when it claims nothing readable.
[[nodiscard]] std::uint8_t ShowClaims(platform::Dos& dos, std::string_view path);

}  // namespace kestrane::main
