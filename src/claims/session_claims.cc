/*
 * Compares the sender that a file's content claims with the session that delivered it, and words
 * the result. TestClaims lets ReadsClaims pick the records, and TestFile then reads the claims of
 * each one picked. TestFile can only clear Verified, never set it, and leaves the reason in
 * Claimed or ClaimUnreadable, from which ClaimNote builds its line.
 */
#include "claims/session_claims.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "claims/claim.h"
#include "claims/read_claims.h"
#include "run/file_utils.h"

namespace kestrane::claims {
namespace {

// EntryIndex counts from 1. The range is tested before Entry() is called, so a record with index 0
// or one past the last entry is skipped without a lookup.
bool ReadsClaims(const check::SafeList& safe_list, const check::InboundFile& file) {
  return file.Verified && file.EntryIndex >= 1 && file.EntryIndex <= safe_list.EntryCount() &&
         safe_list.Entry(file.EntryIndex).Claims;
}

void TestFile(platform::Dos& dos, const run::Settings& settings, check::InboundFile& file) {
  const FileClaims claims =
      ReadClaims(dos, run::JoinSettingPath(settings.InboundDir, file.Name), file.RegularFile);
  // Must come before the Readable() test: this error leaves the record verified, while any other
  // unreadable claim clears it.
  if (claims.Error == ClaimError::NoClaimKind) {
    return;
  }
  if (!claims.Readable()) {
    file.ClaimUnreadable = ErrorText(claims);
    file.Verified = false;
    return;
  }
  const check::Sender& session = file.SentBy;
  if (const Claim* foreign = ForeignClaim(claims, session)) {
    file.Claimed = AddressText(*foreign, SessionZone(session));
    file.Verified = false;
  }
}

}  // namespace

void TestClaims(platform::Dos& dos, const run::Settings& settings, const check::SafeList& safe_list,
                check::InboundTable& table) {
  for (check::InboundFile& file : table.Files) {
    if (ReadsClaims(safe_list, file)) {
      TestFile(dos, settings, file);
    }
  }
}

std::string ClaimNote(const check::InboundFile& file) {
  std::string note;
  if (!file.Claimed.empty()) {
    // The session's domains are shown where they can tell: beside a claim that has one.
    const bool domains = file.Claimed.find('@') != std::string::npos;
    note.append("Claimed sender ").append(file.Claimed).append(" is not the session's (");
    for (std::size_t i = 0; i < file.SentBy.Addresses.size(); ++i) {
      const std::string_view address = file.SentBy.Addresses[i];
      // Without '@' in an address, find gives npos and substr keeps it whole; "2:250/99@fidonet"
      // is cut to "2:250/99".
      note.append(i == 0 ? "" : ", ")
          .append(domains ? address : address.substr(0, address.find('@')));
    }
    note.append(")");
  } else if (!file.ClaimUnreadable.empty()) {
    note.append("Unreadable claim: ").append(file.ClaimUnreadable);
  }
  return note;
}

}  // namespace kestrane::claims
