/*
 * Turns the claims read from one file into console lines and an exit code: ShowClaims reads the
 * file once, ClaimLines words the result, and Readable() chooses the code only after the lines are
 * written and flushed.
 */
#include "main/claims_query.h"

#include <string>
#include <string_view>
#include <vector>

#include "claims/read_claims.h"
#include "run/console.h"
#include "run/exit_codes.h"
#include "run/run_end.h"

namespace kestrane::main {
namespace {

std::string HeaderDetail(const claims::Claim& claim) {
  // A claim without a packet header leaves here, so the zone and password remarks are added for
  // packets only.
  if (claim.Header == claims::HeaderType::None) {
    return "TIC From line";
  }
  // Any type but None and Type2Plus is worded as type 2, so a new enumerator needs its own case.
  std::string detail = claim.Header == claims::HeaderType::Type2Plus ? "packet header type 2+"
                                                                     : "packet header type 2";
  if (!claim.Address.Zone) {
    detail += " without a zone";
  }
  detail += claim.PasswordPresent ? ", password present" : ", no password";
  return detail;
}

}  // namespace

std::vector<std::string> ClaimLines(std::string_view name, const claims::FileClaims& claims) {
  std::vector<std::string> lines;
  if (!claims.Readable()) {
    std::string line(name);
    line.append(" claims nothing readable: ").append(claims::ErrorText(claims));
    lines.push_back(line);
    return lines;
  }
  for (const claims::Claim& claim : claims.Claims) {
    std::string line(name);
    line.append(" claims ").append(claims::AddressText(claim));
    if (!claim.Entry.empty()) {
      line.append(" by ").append(claim.Entry);
    }
    line.append(": ").append(HeaderDetail(claim));
    lines.push_back(line);
  }
  return lines;
}

std::uint8_t ShowClaims(platform::Dos& dos, std::string_view path) {
  run::Console console(dos);
  const claims::FileClaims claims = claims::ReadClaims(dos, path);
  for (const std::string& line : ClaimLines(path, claims)) {
    if (console.WriteLineUnchecked(line) != platform::kNoError) {
      return run::kDiskWriteError & 0xFF;
    }
  }
  // A failed flush outranks the claim result, as a failed write does: the caller gets the disk
  // write code even for a readable file.
  if (console.FlushUnchecked() != platform::kNoError) {
    return run::kDiskWriteError & 0xFF;
  }
  return claims.Readable() ? run::kDoneExitCode : run::kNothingClaimedExitCode;
}

}  // namespace kestrane::main
