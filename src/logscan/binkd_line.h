// One line of a binkd log, taken apart: "+ 24 Mar 08:22:25 [2751] message". Only the
// messages that tell who sent which file are recognised; every other line, and a line
// without the mark, time and "[PID]" of binkd's own lines (Kestrane's lines of another
// format, a half line binkd left when it stopped), is BinkdLineKind::Other.
//
// The views point into the line handed in and live as long as it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane::logscan {

enum class BinkdLineKind : std::uint8_t {
  Other,
  SessionStart,  // "incoming session with ", "outgoing session with ", "call to "
  Address,       // "addr: " and nothing but the address
  Protected,     // "pwd protected session"
  Stored,        // "NAME -> PATH"
  Received,      // "rcvd: NAME (SIZE, CPS, ADDRESS)"
  SessionEnd,    // "done ("
};

struct BinkdLine {
  BinkdLineKind Kind = BinkdLineKind::Other;
  std::string_view Pid;      // what stands between "[" and "]"
  std::string_view Time;     // "24 Mar 08:22:25"
  std::string_view Host;     // SessionStart: up to " [" or the line's end; empty for "call to"
  std::string_view Name;     // Stored and Received: the name as the remote sent it
  std::string_view Path;     // Stored: where binkd stored the file
  std::string_view Address;  // Address; Received: the address in its parentheses
};

// A cut line (longer than the reader delivers) still starts, protects and ends a session,
// which its first words tell, but gives no address and names no file: what stood past the
// cut could have been anything. A cut stored line is Stored with an empty Path: its file
// went where nobody can tell.
[[nodiscard]] BinkdLine ParseBinkdLine(std::string_view line, bool cut = false);

// The shape of binkd's lines, shared by the parser and the fast path below.
namespace binkd {

// "+ 24 Mar 08:22:25 [": the mark, the time and the PID's bracket stand at fixed places.
inline constexpr std::size_t kTimeStart = 2;
inline constexpr std::size_t kTimeLength = 15;
inline constexpr std::size_t kPidStart = kTimeStart + kTimeLength + 2;

inline constexpr std::string_view kIncoming = "incoming session with ";
inline constexpr std::string_view kOutgoing = "outgoing session with ";
inline constexpr std::string_view kCall = "call to ";
inline constexpr std::string_view kAddress = "addr: ";
inline constexpr std::string_view kProtected = "pwd protected session";
inline constexpr std::string_view kReceived = "rcvd: ";
inline constexpr std::string_view kDone = "done (";
inline constexpr std::string_view kStoredArrow = " -> ";

[[nodiscard]] inline bool HasBinkdPrefix(std::string_view line) {
  return line.size() > kPidStart && line[1] == ' ' && line[4] == ' ' && line[8] == ' ' &&
         line[11] == ':' && line[14] == ':' && line[kTimeStart + kTimeLength] == ' ' &&
         line[kPidStart - 1] == '[';
}

// Where the message of a binkd line starts, after "[PID] "; 0 for a line without that
// prefix. A PID is a few digits: a loop of its own costs less here than a library search.
[[nodiscard]] inline std::size_t MessageStart(std::string_view line) {
  if (!HasBinkdPrefix(line)) {
    return 0;
  }
  std::size_t close = kPidStart;
  while (close < line.size() && line[close] != ']') {
    ++close;
  }
  if (close == kPidStart || close + 1 >= line.size() || line[close + 1] != ' ') {
    return 0;
  }
  return close + 2;
}

// The first four bytes of a text as one number.
[[nodiscard]] constexpr std::uint32_t Four(std::string_view text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// True when the message's first word is followed by " -> ".
[[nodiscard]] inline bool HasStoredArrow(std::string_view message) {
  std::size_t arrow = 0;
  while (arrow < message.size() && message[arrow] != ' ') {
    ++arrow;
  }
  return arrow != 0 && message.substr(arrow, kStoredArrow.size()) == kStoredArrow;
}

}  // namespace binkd

// The fast path of a scan, which meets every line of the log: false for a line that
// ParseBinkdLine would certainly find Other, after a few comparisons of its first bytes.
// True for every line of another kind (and for some that are Other after all). Inline, so
// that most lines cost no call.
[[nodiscard]] inline bool MayNameASender(std::string_view line) {
  const std::size_t start = binkd::MessageStart(line);
  if (start == 0 || line.size() < start + 4) {
    return false;
  }
  const std::string_view message = line.substr(start);
  switch (binkd::Four(message)) {
    case binkd::Four(binkd::kIncoming):
    case binkd::Four(binkd::kOutgoing):
    case binkd::Four(binkd::kCall):
    case binkd::Four(binkd::kAddress):
    case binkd::Four(binkd::kProtected):
    case binkd::Four(binkd::kReceived):
    case binkd::Four(binkd::kDone):
      return true;
    default:
      return binkd::HasStoredArrow(message);
  }
}

}  // namespace kestrane::logscan
