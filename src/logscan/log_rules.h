// The rules of the mailer log, each a named function over one line as the reader delivers it
// (any letter case, up to 255 characters), and ApplyRules, which applies them all to a line
// in their order. The full scan, the express scan and the origin query read the log by these
// rules and no others; the line filter only tells them which lines they need not look at.
//
// A line that the reader had to cut still counts as a date, sysop or connect line, but names
// no sender and no file: what a remote wrote past the cut could have been anything.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "run/settings.h"
#include "text/text.h"

namespace kestrane::logscan {

// The longest line the reader delivers.
inline constexpr std::size_t kLineLength = Line::kCapacity;

// Shared by both scans and the origin query. DateText and SysopText live for the whole run;
// a scan empties the others when it starts.
struct ScanState {
  Text<80> DateText;
  Text<35> SysopText;
  // The whole line as the reader delivered it. A line the reader had to cut still shows its
  // origin, but names no sender: its last word is not the line's last word.
  Line ConnectLine;
  bool ConnectLineCut = false;
  Text<80> OriginText;
  Text<80> TimeText;
  Text<80> SenderAddress;
  bool ListedVerdict = true;
  // --- The sender as the log wrote it, for --json ---
  // ConnectLine in the log's own letter case (ConnectLine holds it upper-cased).
  Line ConnectLineAsLogged;
  // The origin text whole (OriginText is cut at 80 characters and, from a FrontDoor log,
  // upper-cased), and the sender's first address whole, domain included.
  Line OriginAsLogged;
  Line SenderAsLogged;
  // --- The run's account of the log, for --json ---
  std::uint64_t LogBytesRead = 0;  // by every scan of the run together
  bool ExpressPass = false;        // the express scan read the log's tail
};

// What is known of a line before the rules read it: whether "SYSOP:" and the received
// keyword may stand in it, whether "SYSOP:" certainly does, and whether the line certainly
// is a connect line. The line filter narrows these; without it every text may stand in
// every line, and every line may be a connect line or not.
struct LineTexts {
  bool Sysop = true;
  bool SysopCertain = false;
  bool Keyword = true;
  bool ConnectCertain = false;
};

// The date line: its second character is "-" (the mailer's day header).
// Inline, like StartsWithMarker: the line filter asks them of every line.
[[nodiscard]] inline bool IsDateLine(std::string_view line) {
  return line.size() >= 2 && line[1] == '-';
}
// Words 2 to 5 of the upper-cased date line.
[[nodiscard]] Text<80> DateTextOf(std::string_view upper);

// The sysop line: "SYSOP:" anywhere, in any letter case.
[[nodiscard]] bool IsSysopLine(std::string_view line);
// "(" + the upper-cased line from its 20th character on + ")", cut to 35 characters.
[[nodiscard]] Text<35> SysopTextOf(std::string_view upper);

// The connect line: its first character is the origin marker (in any letter case) and a
// "/" stands anywhere.
[[nodiscard]] inline bool StartsWithMarker(std::string_view line, std::string_view marker) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return !line.empty() && !marker.empty() && upper(line[0]) == marker[0];
}
[[nodiscard]] bool IsConnectLine(std::string_view line, std::string_view marker);

// The received name of a received-file line (its word ReceivedWordIndex is the
// ReceivedKeyword, in any letter case): the word after the keyword, and of a path the part
// after its last "\", "/" or ":". A blank ends it, so 'A.ZIP,' is a name of its own. Empty
// for any other line and for a received-file line that names nothing. No other word of
// the line names a file: a file called 'rcvd' or 'bytes)' must not be named by every line.
[[nodiscard]] std::string_view ReceivedName(std::string_view line, const run::Settings& settings);

// OriginText, TimeText and SenderAddress from ConnectLine and DateText, and OriginAsLogged
// and SenderAsLogged from ConnectLineAsLogged; no SenderAddress and no SenderAsLogged from a
// cut connect line.
void ExtractOrigin(ScanState& state);
// The sender that ExtractOrigin found: the connect line's whole last word, domain included
// (a node written with "@domain" matches only that domain), or none without a
// SenderAddress. A FrontDoor log never tells of a password.
[[nodiscard]] check::Sender ConnectLineSender(const ScanState& state);

// The date, sysop and connect rules on one line, which they note in the state, and then
// the received-file rule: the line's received name, empty when it names no file (a cut line
// never does). `cut` tells that the reader had to cut the line; a longer line counts as cut
// and is read by its first 255 characters. The name points into `line`.
std::string_view ApplyRules(ScanState& state, const run::Settings& settings, std::string_view line,
                            bool cut, LineTexts texts = {});

// The name test: the inbound records by the names that a received name may give them. The
// name the directory search showed and, for a file shown under a safe alias, its real host
// name, by which the mailer logged it. A received name names a record when it equals one of
// these ignoring case, as it would on DOS; but of two names that differ only in case (twins,
// which the host can hold) it names only the one it holds exactly, so that 'good.pkt' from
// one system verifies neither the 'GOOD.PKT' of another nor a 'Good.Pkt' that no line names.
class ReceivedNames {
 public:
  explicit ReceivedNames(const check::InboundTable& table);

  // The numbers of the records that `received` names, in table order.
  [[nodiscard]] const std::vector<std::size_t>& Named(std::string_view received);
  // Whether `received` names any record.
  [[nodiscard]] bool NamesAny(std::string_view received) const;

 private:
  struct Spelling {
    std::string text;  // as the record holds it
    std::size_t number;
    bool twinned = false;  // another record's name differs from it only in case
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  void Add(const std::string& name, std::size_t number);

  // The spellings of the records whose names equal `received` ignoring case; none when no
  // record's name has its length, its first letter or its upper-case form.
  [[nodiscard]] const std::vector<Spelling>* SpellingsOf(std::string_view received) const;
  // Whether `received` names the record of `spelling`.
  [[nodiscard]] static bool Names(const Spelling& spelling, std::string_view received) {
    return !spelling.twinned || spelling.text == received;
  }

  std::unordered_map<std::string, std::vector<Spelling>, Hash, std::equal_to<>> by_folded_;
  std::bitset<kLineLength + 1> lengths_;
  std::bitset<256> firsts_;  // upper case
  std::vector<std::size_t> found_;
};

}  // namespace kestrane::logscan
