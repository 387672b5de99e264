// The second test of a CLAIMS line: a file that its line lists must also claim, in its own
// content, to come from the session that delivered it. It runs after the log scan, on the
// verified records alone, so that a file the log does not name (or names from a system the
// line does not list) is never read: CLAIMS never widens what a line lets through.
//
// A record whose file claims a sender that is none of the session's addresses gets Claimed,
// one whose claim cannot be read ClaimUnreadable; both become unverified, and the disposition
// moves them as any unverified file. A file of a name that carries no claim (a line's mask
// "*.*" finds NODEDIFF.A45 too) is judged by its line alone, as without CLAIMS.
#pragma once

#include <string>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "platform/dos.h"
#include "run/settings.h"

namespace kestrane::claims {

void TestClaims(platform::Dos& dos, const run::Settings& settings, const check::SafeList& safe_list,
                check::InboundTable& table);

// The line the console and the report give for a record that its claim made unverified:
// "Claimed sender 2:250/11 is not the session's (2:250/99)", "Unreadable claim: shorter than
// a packet header"; empty for any other record.
[[nodiscard]] std::string ClaimNote(const check::InboundFile& file);

}  // namespace kestrane::claims
