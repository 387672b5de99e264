#include "logscan/binkd_line.h"

#include <cstddef>

namespace kestrane::logscan {

namespace {

// "+ 24 Mar 08:22:25 [": the mark, the time and the PID's bracket stand at fixed places.
constexpr std::size_t kTimeStart = 2;
constexpr std::size_t kTimeLength = 15;
constexpr std::size_t kPidStart = kTimeStart + kTimeLength + 2;

constexpr std::string_view kIncoming = "incoming session with ";
constexpr std::string_view kOutgoing = "outgoing session with ";
constexpr std::string_view kCall = "call to ";
constexpr std::string_view kAddress = "addr: ";
constexpr std::string_view kProtected = "pwd protected session";
constexpr std::string_view kReceived = "rcvd: ";
constexpr std::string_view kDone = "done (";
constexpr std::string_view kStoredArrow = " -> ";

bool HasBinkdPrefix(std::string_view line) {
  return line.size() > kPidStart && line[1] == ' ' && line[4] == ' ' && line[8] == ' ' &&
         line[11] == ':' && line[14] == ':' && line[kTimeStart + kTimeLength] == ' ' &&
         line[kPidStart - 1] == '[';
}

// The host as logged: the text after the keyword up to " [" (the address binkd resolved it
// from) or the line's end.
std::string_view HostOf(std::string_view rest) {
  return rest.substr(0, rest.find(" ["));
}

// "0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)": the name up to its blank, the address
// after the last ", " in the closing parenthesis. binkd escapes blanks in a name, so a blank
// always ends it.
void TakeReceived(std::string_view rest, BinkdLine& parsed) {
  const std::size_t blank = rest.find(' ');
  if (blank == 0 || blank == std::string_view::npos) {
    return;
  }
  parsed.Kind = BinkdLineKind::Received;
  parsed.Name = rest.substr(0, blank);
  if (rest.ends_with(')')) {
    const std::string_view inside = rest.substr(0, rest.size() - 1);
    const std::size_t comma = inside.rfind(", ");
    if (comma != std::string_view::npos && comma > blank) {
      const std::string_view address = inside.substr(comma + 2);
      if (!address.empty() && address.find(' ') == std::string_view::npos) {
        parsed.Address = address;
      }
    }
  }
}

// "NAME -> PATH": the name is one word, the path the rest of the line (a directory may hold
// blanks).
void TakeStored(std::string_view message, BinkdLine& parsed) {
  const std::size_t arrow = message.find(kStoredArrow);
  if (arrow == 0 || arrow == std::string_view::npos) {
    return;
  }
  const std::string_view name = message.substr(0, arrow);
  const std::string_view path = message.substr(arrow + kStoredArrow.size());
  if (name.find(' ') != std::string_view::npos || path.empty()) {
    return;
  }
  parsed.Kind = BinkdLineKind::Stored;
  parsed.Name = name;
  parsed.Path = path;
}

}  // namespace

BinkdLine ParseBinkdLine(std::string_view line, bool cut) {
  BinkdLine parsed;
  if (line.ends_with('\r')) {
    line.remove_suffix(1);  // a CR LF line end
  }
  if (!HasBinkdPrefix(line)) {
    return parsed;
  }
  const std::size_t close = line.find(']', kPidStart);
  if (close == std::string_view::npos || close == kPidStart || close + 1 >= line.size() ||
      line[close + 1] != ' ') {
    return parsed;
  }
  parsed.Time = line.substr(kTimeStart, kTimeLength);
  parsed.Pid = line.substr(kPidStart, close - kPidStart);
  const std::string_view message = line.substr(close + 2);

  if (message.starts_with(kIncoming)) {
    parsed.Kind = BinkdLineKind::SessionStart;
    parsed.Host = HostOf(message.substr(kIncoming.size()));
  } else if (message.starts_with(kOutgoing)) {
    parsed.Kind = BinkdLineKind::SessionStart;
    parsed.Host = HostOf(message.substr(kOutgoing.size()));
  } else if (message.starts_with(kCall)) {
    parsed.Kind = BinkdLineKind::SessionStart;
  } else if (message.starts_with(kProtected)) {
    parsed.Kind = BinkdLineKind::Protected;
  } else if (message.starts_with(kDone)) {
    parsed.Kind = BinkdLineKind::SessionEnd;
  } else if (cut) {
    // Past here every kind needs the line's end. A stored line still tells that its file
    // went somewhere binkd named past the cut: its path is left empty, unknown.
    TakeStored(message, parsed);
    parsed.Path = {};
  } else if (message.starts_with(kAddress)) {
    // "addr: 2:250/11@fidonet (n/a or busy)" is an address the session does not use.
    const std::string_view address = message.substr(kAddress.size());
    if (!address.empty() && address.find(' ') == std::string_view::npos) {
      parsed.Kind = BinkdLineKind::Address;
      parsed.Address = address;
    }
  } else if (message.starts_with(kReceived)) {
    TakeReceived(message.substr(kReceived.size()), parsed);
  } else {
    TakeStored(message, parsed);
  }
  return parsed;
}

}  // namespace kestrane::logscan
