// The inbound scan: one directory search per safe list entry, in entry order, recording
// every file that matches the entry's mask. The table records every matching file, however
// many: a table that stops recording leaves files unchecked in the inbound directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/safe_list.h"
#include "platform/dos.h"
#include "run/console.h"
#include "run/settings.h"
#include "text/text.h"

namespace kestrane::check {

// What the disposition pass did with a file.
// WouldMove: a dry run only tells where the file would go.
enum class Disposal : std::uint8_t { Kept, Moved, RenamedInPlace, MoveFailed, WouldMove };

struct InboundFile {
  std::string Name;  // the name as the directory search gave it (on the host kept whole)
  EntryNumber EntryIndex = 0;
  std::int64_t Size = 0;  // the host's files may pass 2 GiB
  bool Verified = false;
  Text<45> Origin;
  Text<25> Time;
  // --- Kind of entry and outcome of the disposition pass ---
  // Not a regular file (a symbolic link, a device, a FIFO, a socket): moved by rename only,
  // its content never read.
  bool RegularFile = true;
  // Set by the disposition pass; Target is where the file now is, for Moved and
  // RenamedInPlace, as the move named it.
  Disposal Action = Disposal::Kept;
  std::string Target;
  // --- What the log and the report said, for --json and --summary ---
  bool NamedInLog = false;  // a received-file line named the file
  Text<80> Sender;          // the sender's address of the line that decided
  // A SECURE line lists the sender, but its session had no password: the file stays
  // unverified, and the console and the report say why.
  bool NotProtected = false;
  std::string Report;  // the stored message's file name; empty when none was stored
  // The sender of the line that decided, whole, as the report's Address line and --json tell
  // it (Origin and Sender above are cut, and upper-cased from a FrontDoor log): the addresses
  // the entry was held against (a FrontDoor connect line's last word in upper case, domain
  // included; a binkd session's addresses as binkd logged them) and whether the session had
  // a password; no address where the log named no sender.
  check::Sender SentBy;
  std::string OriginAsLogged;  // the origin text in the log's letter case
  std::string SenderAsLogged;  // SentBy's first address in the log's letter case
  // --- The real name behind a safe alias ---
  std::string HostName;  // as the directory search gave it: empty when Name is the real name
  // --- What the file claims, on a CLAIMS line ---
  // A file that its line lists, but whose own content claims a sender that is none of the
  // session's addresses (Claimed: that address) or claims nothing readable (ClaimUnreadable:
  // why). Either leaves the file unverified; both are empty otherwise.
  std::string Claimed;
  std::string ClaimUnreadable;
};

struct InboundTable {
  std::vector<InboundFile> Files;  // numbered from 1 through File()
  [[nodiscard]] std::size_t Count() const { return Files.size(); }
  // Record number 1 to Count(); any other number is a fault of the caller and aborts.
  [[nodiscard]] InboundFile& File(std::size_t number);
  [[nodiscard]] const InboundFile& File(std::size_t number) const;
};

// Writes "Checking " + InboundDir + "......" and an empty line, then fills the table.
void ScanInbound(platform::Dos& dos, run::Console& console, const run::Settings& settings,
                 const SafeList& safe_list, InboundTable& table);

}  // namespace kestrane::check
