// The rules of FrontDoor's log, each a named function over one line as the reader delivers it
// (any letter case, up to 255 characters), and ApplyRules, which applies them all to a line
// in their order. The full scan, the express scan and the origin query read the log by these
// rules and no others; its marks (frontdoor_marks) only tell them which lines they need not
// look at.
//
// A line that the reader had to cut still counts as a date, sysop or connect line, but names
// no sender and no file: what a remote wrote past the cut could have been anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/safe_list.h"
#include "logscan/byte_search.h"
#include "logscan/line_reader.h"
#include "logscan/scan_state.h"
#include "run/settings.h"
#include "text/text.h"

namespace kestrane::logscan {

// The longest line the reader delivers.
inline constexpr std::size_t kLineLength = Line::kCapacity;

// What the rules keep of the lines they have read: the state of a FrontDoor log at a place
// in it. The date and sysop texts stand for every file named after them, through a later
// scan of the run too (the express scan's fall back to the full scan starts over from the
// log's start with them); the connect line counts only in the scan that read it.
struct FrontDoorState {
  Text<80> DateText;
  Text<35> SysopText;
  // The whole line as the reader delivered it, upper-cased. A line the reader had to cut
  // still shows its origin, but names no sender: its last word is not the line's last word.
  Line ConnectLine;
  bool ConnectLineCut = false;
  // ConnectLine in the log's own letter case, for --json.
  Line ConnectLineAsLogged;
};

// What is known of a line before the rules read it: whether "SYSOP:" and the received
// keyword may stand in it, whether "SYSOP:" certainly does, and whether the line certainly
// is a connect line. FrontDoor's marks narrow these; without it every text may stand in
// every line, and every line may be a connect line or not.
struct LineTexts {
  bool Sysop = true;
  bool SysopCertain = false;
  bool Keyword = true;
  bool ConnectCertain = false;
};

// The date line: its second character is "-" (the mailer's day header).
// Inline, like StartsWithMarker: FrontDoor's marks ask them of every line.
inline constexpr char kDateMark = '-';
inline constexpr std::size_t kDateMarkAt = 1;
[[nodiscard]] inline bool IsDateLine(std::string_view line) {
  return line.size() > kDateMarkAt && line[kDateMarkAt] == kDateMark;
}
// Words 2 to 5 of the upper-cased date line.
[[nodiscard]] Text<80> DateTextOf(std::string_view upper);

// The sysop line: "SYSOP:" anywhere, in any letter case.
inline constexpr std::string_view kSysopMark = "SYSOP:";
[[nodiscard]] bool IsSysopLine(std::string_view line);
// "(" + the upper-cased line from its 20th character on + ")", cut to 35 characters.
[[nodiscard]] Text<35> SysopTextOf(std::string_view upper);

// The shape of a FrontDoor line, by which a log is told to be one (log_shape): a mark the
// mailer writes ("+", "*", "=", ":", "#", "$", "!"), a blank and the time "HH:MM:SS" and a
// blank, or the day's header of ten "-". The line's start alone.
[[nodiscard]] bool IsFrontDoorLine(std::string_view line);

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
// The received name of the word that begins at `start` of `line` (after the keyword and its
// blanks): up to its blank or the line's end, of a path the part after its last separator.
[[nodiscard]] std::string_view ReceivedNameAt(std::string_view line, std::size_t start);
// The separators of a path, after the last of which its name begins.
inline constexpr std::array<char, 3> kPathSeparators = {'\\', '/', ':'};
// Bit i set where byte i of the sixteen from `at` is a path separator: a short word's
// separators in one step, as its end's.
[[nodiscard]] inline std::uint64_t PathSeparators16(const char* at) {
  return ByteMarks16(at, kPathSeparators[0]) | ByteMarks16(at, kPathSeparators[1]) |
         ByteMarks16(at, kPathSeparators[2]);
}

// OriginText, TimeText and SenderAddress from ConnectLine and DateText, and OriginAsLogged
// and SenderAsLogged from ConnectLineAsLogged; no SenderAddress and no SenderAsLogged from a
// cut connect line.
void ExtractOrigin(const FrontDoorState& rules, ScanState& state);
// ExtractOrigin's TimeText alone: the date text, a blank and the connect line's second word.
[[nodiscard]] Text<80> TimeTextOf(const FrontDoorState& rules);
// Where the connect line's own text begins, after the mailer's class character and time.
inline constexpr std::size_t kOriginTextStart = 12;
// Whether every text of ExtractOrigin but TimeText, and so ConnectLineSender's sender, is
// made of the connect line's text from kOriginTextStart on alone, upper-cased and as logged,
// and its cut: the time word before it ends at a blank, a word begins there, and the line as
// logged is as long and shaped alike. A hub's links call day after day with the same text
// after another time, so a scan may take such an origin apart once for every call.
[[nodiscard]] bool OriginOfOwnText(const FrontDoorState& rules);
// The sender that ExtractOrigin found: the connect line's whole last word, domain included
// (a node written with "@domain" matches only that domain), or none without a
// SenderAddress. A FrontDoor log never tells of a password.
[[nodiscard]] check::Sender ConnectLineSender(const FrontDoorState& rules, const ScanState& state);

// The date, sysop and connect rules on one line, which they note in the state, and then
// the received-file rule: the line's received name, empty when it names no file (a cut line
// never does). `cut` tells that the reader had to cut the line; a longer line counts as cut
// and is read by its first 255 characters. The name points into `line`.
std::string_view ApplyRules(FrontDoorState& state, const run::Settings& settings,
                            std::string_view line, bool cut, LineTexts texts = {});

}  // namespace kestrane::logscan
