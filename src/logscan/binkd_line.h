// One line of a binkd log, taken apart: "+ 24 Mar 08:22:25 [2751] message". Only the
// messages that tell who sent which file are recognised; every other line, and a line
// without the mark, time and "[PID]" of binkd's own lines (Kestrane's lines of another
// format, a half line binkd left when it stopped), is BinkdLineKind::Other.
//
// binkd writes each of these messages at its level 2, marked "+", and writes what a remote
// sends it as text (binkp's M_NUL: its system name, and anything else it chooses) at level
// 3, marked "-", byte for byte: a remote's "- ... [2751] addr: 2:250/11@fidonet" is no
// address of the session. So only a "+" line is read. Of binkd's own level-2 lines, only the
// stored line begins with a text that a remote chose, the name of its file, which holds no
// blank (binkd escapes blanks in names as \x20, and splits a raw one off): "NAME -> PATH" is
// a stored line whatever NAME is, "rcvd: -> /inb/rcvd_" the line of a file called "rcvd:".
// The one line of both shapes, "rcvd: -> (3, 3.00 CPS, 2:250/99@fidonet)", is the receipt
// of a file called "->": a stored PATH begins with binkd's inbound directory, never with
// "(" and a size.
//
// The views point into the line handed in and live as long as it does.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "logscan/byte_search.h"
#include "logscan/log_shape.h"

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
[[nodiscard]] inline BinkdLine ParseBinkdLine(std::string_view line, bool cut = false);
// The same for a line whose message starts at `start`, as binkd::MessageStart tells of it,
// with or without its CR. The scan reads the message through VisitBinkdMessage below, the
// same reading, without a BinkdLine between.
[[nodiscard]] inline BinkdLine ParseBinkdMessage(std::string_view line, std::size_t start,
                                                 bool cut);

// The shape of binkd's lines, shared by the parser and the scan.
namespace binkd {

// "+ 24 Mar 08:22:25 [": the mark, the time and the PID's bracket stand at fixed places.
// The mark of binkd's level 2, the only lines read.
inline constexpr char kOwnMark = '+';
// The longest line read whole: binkd writes a remote's file names and paths whole, each up to
// a host's 255 bytes.
inline constexpr std::size_t kLongestLine = std::size_t{64} * 1024;
inline constexpr std::size_t kTimeStart = 2;
inline constexpr std::size_t kTimeLength = 15;
inline constexpr std::size_t kPidStart = kTimeStart + kTimeLength + 2;
// What ends the PID and comes before the message.
inline constexpr std::string_view kPidEnd = "] ";
// The longest prefix, up to the message, that a line is searched for: a PID of a few digits,
// or a threaded build's id, ends far before it.
inline constexpr std::size_t kLongestPrefix = 255;

inline constexpr std::string_view kIncoming = "incoming session with ";
inline constexpr std::string_view kOutgoing = "outgoing session with ";
inline constexpr std::string_view kCall = "call to ";
inline constexpr std::string_view kAddress = "addr: ";
inline constexpr std::string_view kProtected = "pwd protected session";
inline constexpr std::string_view kReceived = "rcvd: ";
inline constexpr std::string_view kDone = "done (";
inline constexpr std::string_view kStoredArrow = " -> ";

// The eight bytes at `at` as one number, in the machine's order, as PatternBytes makes its
// numbers: the two compare alike on any machine.
[[nodiscard]] inline std::uint64_t EightAt(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}
// The bytes of a pattern of eight, and the mask of those that count: "x" stands where any
// byte may.
[[nodiscard]] constexpr std::uint64_t PatternBytes(std::string_view pattern, bool mask) {
  std::array<char, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size() && i < pattern.size(); ++i) {
    if (pattern[i] != 'x') {
      bytes[i] = mask ? '\xff' : pattern[i];
    }
  }
  return std::bit_cast<std::uint64_t>(bytes);
}

// The prefix's fixed bytes, as two words of eight: the blanks at 1, 4 and 8 (bytes 1 to 8),
// the colons at 11 and 14, the blank at 17 and the bracket at 18 (bytes 11 to 18). Every
// line of a log is tested here: two comparisons of words cost less than seven of bytes,
// each with its branch.
inline constexpr std::size_t kFirstWord = 1;
inline constexpr std::size_t kSecondWord = 11;
inline constexpr std::string_view kFirstPattern = " xx xxx ";
inline constexpr std::string_view kSecondPattern = ":xx:xx [";
inline constexpr std::uint64_t kFirstBytes = PatternBytes(kFirstPattern, false);
inline constexpr std::uint64_t kFirstMask = PatternBytes(kFirstPattern, true);
inline constexpr std::uint64_t kSecondBytes = PatternBytes(kSecondPattern, false);
inline constexpr std::uint64_t kSecondMask = PatternBytes(kSecondPattern, true);

[[nodiscard]] inline bool HasBinkdPrefix(std::string_view line) {
  if (line.size() <= kPidStart) {
    return false;
  }
  const std::uint64_t first = (EightAt(line.data() + kFirstWord) ^ kFirstBytes) & kFirstMask;
  const std::uint64_t second = (EightAt(line.data() + kSecondWord) ^ kSecondBytes) & kSecondMask;
  return (first | second) == 0;
}

// Where the message of a binkd line starts, after "[PID] ", whatever its mark; 0 for a line
// without that prefix. A PID is a few digits, whose bracket the eight bytes after "[" hold as
// a rule.
[[nodiscard]] inline std::size_t MessageStart(std::string_view line) {
  if (!HasBinkdPrefix(line)) {
    return 0;
  }
  // As a rule the bracket stands in the first eight bytes: one word, no loop.
  std::size_t close = 0;
  if (line.size() >= kPidStart + 8) {
    using namespace byte_search_detail;
    const std::uint64_t found =
        ~BytesOtherThan(EightBytes(line.data() + kPidStart), kPidEnd[0]) & kHighBits;
    close = found != 0 ? kPidStart + FirstMarked(found) : FindByte(line, kPidStart + 8, kPidEnd[0]);
  } else {
    close = FindByte(line, kPidStart, kPidEnd[0]);
  }
  if (close == kPidStart || close + 1 >= line.size() || line[close + 1] != kPidEnd[1]) {
    return 0;
  }
  return close + kPidEnd.size();
}

// The shape of a binkd line of any mark, by which a log is told to be one (log_shape): its
// mark, "DD Mon HH:MM:SS" and "[PID] ", as MessageStart takes them.
[[nodiscard]] inline bool IsOwnLine(std::string_view line) {
  constexpr std::string_view kMarks = "!?+- ";
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (MessageStart(line) == 0 || kMarks.find(line[0]) == std::string_view::npos) {
    return false;
  }
  // "+ 24 Mar 08:22:25 [": MessageStart has found the blanks, the colons and the bracket.
  return (digit(line[2]) || line[2] == ' ') && digit(line[3]) && letter(line[5]) &&
         letter(line[6]) && letter(line[7]) && IsClockAt(line, 9);
}

// The key by which the sessions are kept: a PID of up to 18 digits is its number; another
// text (a threaded build's id) is hashed, and the top bit set keeps the two kinds apart.
[[nodiscard]] inline std::uint64_t PidKeyOfText(std::string_view pid) {
  std::uint64_t number = 0;
  if (pid.size() <= 18) {
    for (const char c : pid) {
      if (c < '0' || c > '9') {
        return std::hash<std::string_view>{}(pid) | (std::uint64_t{1} << 63);
      }
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
  }
  return std::hash<std::string_view>{}(pid) | (std::uint64_t{1} << 63);
}

// The same for the PID of a line, which stands from kPidStart to its kPidEnd, as MessageStart
// found it. Most PIDs: the eight bytes that end at the PID's end, which the line's prefix
// always has before it, the bytes before the PID read as leading zeros, all eight digits
// checked and added up at once.
[[nodiscard]] inline std::uint64_t PidKey(std::string_view line, std::size_t start) {
  using namespace byte_search_detail;
  const std::size_t end = start - kPidEnd.size();
  const std::size_t length = end - kPidStart;
  if (length <= 8 && start <= line.size()) {
    const auto padding = static_cast<unsigned>(8 * (8 - length));
    const std::uint64_t leading = padding == 0 ? 0 : ~std::uint64_t{0} >> (64 - padding);
    const std::uint64_t zeros = kEveryByte * '0';
    const std::uint64_t word = (EightBytes(line.data() + end - 8) & ~leading) | (zeros & leading);
    const std::uint64_t high = kEveryByte * 0xF0;
    if ((word & high) == zeros && ((word + kEveryByte * 6) & high) == zeros) {
      std::uint64_t digits = word - zeros;  // the first (most significant) in the lowest byte
      digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
      digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
      return (digits * 10000 + (digits >> 32)) & 0xFFFFFFFF;
    }
  }
  return PidKeyOfText(line.substr(kPidStart, length));
}

// --- The parts of the messages that name a sender ---

// The first `count` bytes of a text (all of a shorter one), and its bytes from `from` on
// (none past its end): string_view's own cuts, without the exception that a position past
// the end throws, which keeps them from being inlined.
[[nodiscard]] inline std::string_view Head(std::string_view text, std::size_t count) {
  return {text.data(), std::min(count, text.size())};
}
[[nodiscard]] inline std::string_view Tail(std::string_view text, std::size_t from) {
  const std::size_t at = std::min(from, text.size());
  return {text.data() + at, text.size() - at};
}

// Whether two short texts (names, directories) are the same (SameBytes).
[[nodiscard]] inline bool SameText(std::string_view a, std::string_view b) {
  return SameBytes(a, b);
}

// The first blank of a short text (a name, an address), eight bytes at a time.
inline std::size_t FirstBlank(std::string_view text) {
  const std::size_t blank = FindByte(text, 0, ' ');
  return blank == text.size() ? std::string_view::npos : blank;
}

// The host as logged: the text after the keyword up to " [" (the address binkd resolved it
// from) or the line's end.
inline std::string_view HostOf(std::string_view rest) {
  for (std::size_t open = FindByte(rest, 0, '['); open < rest.size();
       open = FindByte(rest, open + 1, '[')) {
    if (open > 0 && rest[open - 1] == ' ') {
      return Head(rest, open - 1);
    }
  }
  return rest;
}

// Whether a received name's rest begins " (SIZE, ": the blank, the parenthesis, one digit or
// more and a comma and a blank.
inline bool HoldsSize(std::string_view after_name) {
  std::size_t at = 2;
  while (at < after_name.size() && after_name[at] >= '0' && after_name[at] <= '9') {
    ++at;
  }
  return after_name.starts_with(" (") && at > 2 && Tail(after_name, at).starts_with(", ");
}

// A stored file's parts; an empty Name when the message is none.
struct FileParts {
  std::string_view Name;
  std::string_view Other;  // the path
};

// "0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)": the name up to its blank; empty when the
// message is no receipt. binkd escapes blanks in a name, so a blank always ends it. The name
// is followed by " (", its size in digits and ", ", and the line ends at the parenthesis:
// "rcvd: -> /inb/rcvd_", the stored line of a file called "rcvd:", is no receipt.
inline std::string_view ReceivedName(std::string_view rest) {
  const std::size_t blank = FirstBlank(rest);
  if (blank == 0 || blank == std::string_view::npos || !rest.ends_with(')') ||
      !HoldsSize(Tail(rest, blank))) {
    return {};
  }
  return Head(rest, blank);
}

// The address of a receipt whose name ReceivedName read from `rest`: the text after the last
// ", " in the closing parenthesis, when no blank follows it. Searched apart from the name,
// so that a receipt whose name no rule wants costs no search for its address.
inline std::string_view ReceivedAddress(std::string_view rest, std::string_view name) {
  // The address holds no blank, so the last ", " that one follows is the one before the
  // last blank, or there is no address: one search from the end, eight bytes at a time.
  const std::size_t blank = name.size();
  const std::string_view inside = Head(rest, rest.size() - 1);
  const std::size_t after_blank = AfterLastOf(inside, ' ', ' ', ' ');  // never 0: `blank`
  if (after_blank >= 2 && after_blank - 2 > blank && inside[after_blank - 2] == ',' &&
      after_blank < inside.size()) {
    return Tail(inside, after_blank);
  }
  return {};
}

// "NAME -> PATH": the name is one word, so the arrow stands at the message's first blank;
// the path is the rest of the line (a directory may hold blanks). Most lines are told from
// a stored line by their first word alone.
inline FileParts StoredParts(std::string_view message) {
  const std::size_t arrow = FirstBlank(message);
  if (arrow == 0 || arrow == std::string_view::npos ||
      Head(Tail(message, arrow), kStoredArrow.size()) != kStoredArrow) {
    return {};
  }
  const std::string_view path = Tail(message, arrow + kStoredArrow.size());
  if (path.empty()) {
    return {};
  }
  return {Head(message, arrow), path};
}

}  // namespace binkd

// The one reading of a message: its kind, told once by its first character, goes straight
// to the visitor's call for that kind, with the parts it names:
//   SessionStart(host), Address(address), Protected(), Stored(name, path),
//   Received(name, rest), SessionEnd(), and Other() for every other line. A receipt's `rest`
//   is its text after "rcvd: ", whose address binkd::ReceivedAddress(rest, name) reads.
// Each returns the same type, which VisitBinkdMessage returns. `line` may end in its CR.
template <class Visitor>
auto VisitBinkdMessage(std::string_view line, std::size_t start, bool cut, Visitor& visitor) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);  // a CR LF line end, after which no message starts
  }
  if (start == 0 || line[0] != binkd::kOwnMark) {
    return visitor.Other();
  }
  const std::string_view message = binkd::Tail(line, start);
  // A stored line's name may begin with any character, so a message that begins like a
  // keyword and is none may still be a stored one: only the keywords with a blank inside
  // ("incoming session with", "pwd protected session", ...) can never begin one, since its
  // first blank is the arrow's.
  switch (message.empty() ? '\0' : message.front()) {
    case 'i':
      if (message.starts_with(binkd::kIncoming)) {
        return visitor.SessionStart(binkd::HostOf(binkd::Tail(message, binkd::kIncoming.size())));
      }
      break;
    case 'o':
      if (message.starts_with(binkd::kOutgoing)) {
        return visitor.SessionStart(binkd::HostOf(binkd::Tail(message, binkd::kOutgoing.size())));
      }
      break;
    case 'c':
      if (message.starts_with(binkd::kCall)) {
        return visitor.SessionStart(std::string_view());
      }
      break;
    case 'p':
      if (message.starts_with(binkd::kProtected)) {
        return visitor.Protected();
      }
      break;
    case 'd':
      if (message.starts_with(binkd::kDone)) {
        return visitor.SessionEnd();
      }
      break;
    case 'a':
      // "addr: 2:250/11@fidonet (n/a or busy)" is an address the session does not use, and
      // "addr: -> /inb/addr_" the stored line of a file called "addr:".
      if (!cut && message.starts_with(binkd::kAddress)) {
        const std::string_view address = binkd::Tail(message, binkd::kAddress.size());
        if (!address.empty() && binkd::FirstBlank(address) == std::string_view::npos) {
          return visitor.Address(address);
        }
      }
      break;
    case 'r':
      if (!cut && message.starts_with(binkd::kReceived)) {
        const std::string_view rest = binkd::Tail(message, binkd::kReceived.size());
        const std::string_view name = binkd::ReceivedName(rest);
        if (!name.empty()) {
          return visitor.Received(name, rest);
        }
      }
      break;
    default:
      break;
  }
  const binkd::FileParts file = binkd::StoredParts(message);
  if (file.Name.empty()) {
    return visitor.Other();
  }
  // A stored line still tells that its file went somewhere binkd named past the cut: its
  // path is left empty, unknown. Every other kind here needs the line's end.
  return visitor.Stored(file.Name, cut ? std::string_view() : file.Other);
}

namespace binkd {

// The visitor that writes a BinkdLine.
struct LineParts {
  BinkdLine& parsed;

  void Other() {}
  void SessionStart(std::string_view host) {
    parsed.Kind = BinkdLineKind::SessionStart;
    parsed.Host = host;
  }
  void Address(std::string_view address) {
    parsed.Kind = BinkdLineKind::Address;
    parsed.Address = address;
  }
  void Protected() { parsed.Kind = BinkdLineKind::Protected; }
  void Stored(std::string_view name, std::string_view path) {
    parsed.Kind = BinkdLineKind::Stored;
    parsed.Name = name;
    parsed.Path = path;
  }
  void Received(std::string_view name, std::string_view rest) {
    parsed.Kind = BinkdLineKind::Received;
    parsed.Name = name;
    parsed.Address = ReceivedAddress(rest, name);
  }
  void SessionEnd() { parsed.Kind = BinkdLineKind::SessionEnd; }
};

}  // namespace binkd

BinkdLine ParseBinkdLine(std::string_view line, bool cut) {
  return ParseBinkdMessage(line, binkd::MessageStart(line), cut);
}

BinkdLine ParseBinkdMessage(std::string_view line, std::size_t start, bool cut) {
  BinkdLine parsed;
  if (start != 0) {
    parsed.Time = line.substr(binkd::kTimeStart, binkd::kTimeLength);
    parsed.Pid = line.substr(binkd::kPidStart, start - binkd::kPidEnd.size() - binkd::kPidStart);
  }
  binkd::LineParts parts{parsed};
  VisitBinkdMessage(line, start, cut, parts);
  return parsed;
}

}  // namespace kestrane::logscan
