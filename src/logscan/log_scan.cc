/*
 * Judges whether the sender that the mailer log gives for an inbound file is listed for it, and
 * starts the full and express scans. Both entry points build the class of the configured format
 * and hand it to the header's templates, which read the lines and call Mark for each record a line
 * names. Mark gets its verdict through a small cache keyed by entry and sender, then writes the
 * console lines and fills in the record. The origin texts it copies come from the shared
 * ScanState, so they must be set before the call.
 */
#include "logscan/log_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logscan/byte_search.h"
#include "logscan/log_format.h"
#include "logscan/log_formats.h"
#include "logscan/log_reader.h"

namespace kestrane::logscan {

namespace log_scan_detail {

// LogBytesRead stays, since an express scan that falls back adds up the bytes of both its passes.
void StartScan(ScanState& state) {
  state.OriginText.Clear();
  state.TimeText.Clear();
  state.SenderAddress.Clear();
  state.ListedVerdict = true;
  state.OriginAsLogged.Clear();
  state.SenderAsLogged.Clear();
}

namespace {

bool SameSender(const check::Sender& a, const check::Sender& b) {
  return a.PasswordProtected == b.PasswordProtected && a.Addresses == b.Addresses;
}

// The place of an entry and a sender among `places` (a power of two), of a few bytes of each
// address: a place holds one pair, and the pair is compared whole there, so that a hash of
// every byte would only cost more.
std::size_t PlaceOf(check::EntryNumber entry, const check::Sender& sender, std::size_t places) {
  using byte_search_detail::EightBytes;
  std::uint64_t hash = std::uint64_t{entry} * 2 + (sender.PasswordProtected ? 1 : 0);
  for (const std::string& address : sender.Addresses) {
    std::uint64_t bytes = address.size();
    if (address.size() >= 8) {
      // The two reads overlap in an address of 8 to 15 characters: of 10, they cover bytes 0 to 7
      // and 2 to 9. Without the shift, an address of exactly 8 would cancel itself out.
      bytes ^= EightBytes(address.data()) ^ (EightBytes(address.data() + address.size() - 8) << 1);
    } else {
      for (const char c : address) {
        bytes = bytes * 131 + static_cast<unsigned char>(c);
      }
    }
    hash = (hash ^ bytes) * 0x100000001B3;
  }
  // The golden ratio's multiplier spreads the hash's bits over the top ones taken.
  constexpr std::uint64_t kGoldenRatioMultiplier = 0x9E3779B97F4A7C15;
  const auto bits = static_cast<unsigned>(std::countr_zero(places));
  // With 1024 places, bits is 10 and the shift by 54 leaves 0 to 1023. A single place would shift
  // by 64, which is undefined, so there must be at least two.
  return static_cast<std::size_t>((hash * kGoldenRatioMultiplier) >> (64 - bits));
}

}  // namespace

bool RecordMarks::Verdict::Of(check::EntryNumber entry, const check::Sender& sender) const {
  // Known keeps an unused place, whose Entry is 0, from answering for entry 0 and a default
  // sender.
  return Known && Entry == entry && SameSender(Sender, sender);
}

RecordMarks::RecordMarks(const check::InboundTable& table, const check::SafeList& safe_list)
    : safe_list_(safe_list),
      judged_as_(safe_list.EntryCount() + 1),
      place_of_record_(table.Count()),
      by_place_(kPlaces) {
  for (std::size_t entry = 1; entry <= safe_list.EntryCount(); ++entry) {
    const check::SafeListEntry& listed = safe_list.Entry(entry);
    const bool as_before = entry > 1 && listed.Secure == safe_list.Entry(entry - 1).Secure &&
                           listed.Nodes == safe_list.Entry(entry - 1).Nodes;
    // Comparing neighbours is enough, as the entry before already holds the first of its row: if
    // entries 3 to 9 are alike, all get 3. An equal entry after a different one starts a new row.
    judged_as_[entry] = static_cast<check::EntryNumber>(as_before ? judged_as_[entry - 1] : entry);
  }
}

check::Listing RecordMarks::ListingOf(std::size_t number, check::EntryNumber entry,
                                      const check::Sender& sender) {
  // A number outside the list lists nobody, and stays itself.
  if (entry >= 1 && entry < judged_as_.size()) {
    entry = judged_as_[entry];
  }
  std::size_t* const last =
      number >= 1 && number <= place_of_record_.size() ? &place_of_record_[number - 1] : nullptr;
  if (last != nullptr && by_place_[*last].Of(entry, sender)) {
    return by_place_[*last].Listing;
  }
  const std::size_t place = PlaceOf(entry, sender, by_place_.size());
  Verdict& placed = by_place_[place];
  if (!placed.Of(entry, sender)) {
    placed.Listing = check::ListingOf(safe_list_, entry, sender);
    placed.Entry = entry;
    placed.Sender = sender;
    placed.Known = true;
  }
  // Noted on a hit too, since another record may have placed the pair.
  if (last != nullptr) {
    *last = place;
  }
  return placed.Listing;
}

void RecordMarks::Mark(LogScan& scan, std::size_t number, const check::Sender& sender,
                       std::string_view from_text) {
  ScanState& state = scan.state;
  check::InboundFile& file = scan.table.File(number);
  const check::Listing listing = ListingOf(number, file.EntryIndex, sender);
  state.ListedVerdict = listing == check::Listing::Listed;
  file.NotProtected = listing == check::Listing::NotProtected;
  constexpr std::string_view kTarget = "*TARGET FILE* ";
  constexpr std::string_view kFrom = "*FROM* ";
  lines_.assign(kTarget);
  lines_ += file.Name;
  const std::size_t from_start = lines_.size();
  lines_ += kFrom;
  lines_ += from_text;
  if (file.NotProtected) {
    lines_.erase(lines_.find_last_not_of(' ') + 1);  // the blank before an empty sysop text
    lines_ += ", ";
    lines_ += check::kNotProtectedText;
  }
  // The views are taken only now, because appending may move the string's buffer.
  const std::string_view lines = lines_;
  scan.console.WriteLines({lines.substr(0, from_start), lines.substr(from_start), {}});
  file.Origin = state.OriginText;
  file.Time = state.TimeText;
  // A later line that names the same record overwrites its marks, so the last one decides, even
  // from listed to unlisted.
  file.Verified = state.ListedVerdict;
  file.NamedInLog = true;
  file.Sender = state.SenderAddress;
  file.SentBy = sender;
  file.OriginAsLogged = state.OriginAsLogged;
  file.SenderAsLogged = state.SenderAsLogged;
}

namespace {

// The byte at `position` of the log, through the reader; none for a Ctrl-Z that ends a
// block, which the reader does not count as data.
std::optional<char> ByteAt(LineReader& reader, std::uint64_t position) {
  reader.Seek(position);
  if (reader.Status() != kReaderSuccess) {
    return std::nullopt;
  }
  return reader.NextByte();
}

}  // namespace

bool StartsWholeLine(LineReader& reader, std::uint64_t position, LineEnd line_end) {
  if (position == 0) {
    return true;
  }
  // A byte that cannot be read makes the line count as partial. The byte before it is sought only
  // if StartsLineAfter asks, and at position 1 there is none.
  const std::optional<char> last = ByteAt(reader, position - 1);
  return last && StartsLineAfter(
                     *last,
                     [&reader, position] {
                       return position >= 2 ? ByteAt(reader, position - 2) : std::nullopt;
                     },
                     line_end);
}

// An empty table counts as verified.
bool AllVerified(const check::InboundTable& table) {
  for (const check::InboundFile& file : table.Files) {
    if (!file.Verified) {
      return false;
    }
  }
  return true;
}

bool SkipPartialLine(LineReader& reader) {
  std::string_view partial;
  return reader.ReadLineInPlace(partial);
}

}  // namespace log_scan_detail

void FullLogScan(LogScan& scan) {
  VisitLogFormat(scan.settings.LogFormat, [&scan]<LogFormat Format>() {
    Format format(FormatContext{scan.dos, scan.state, scan.settings, scan.kernel});
    // The second argument selects the header's template, so this is no recursion.
    FullLogScan(scan, format);
  });
}

void ExpressLogScan(LogScan& scan) {
  VisitLogFormat(scan.settings.LogFormat, [&scan]<LogFormat Format>() {
    Format format(FormatContext{scan.dos, scan.state, scan.settings, scan.kernel});
    ExpressLogScan(scan, format);
  });
}

}  // namespace kestrane::logscan
