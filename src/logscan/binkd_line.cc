#include "logscan/binkd_line.h"

#include <cstddef>
#include <cstdint>

#include "logscan/byte_search.h"

namespace kestrane::logscan {

namespace {

// The first blank of a short text (a name, an address), eight bytes at a time.
std::size_t FirstBlank(std::string_view text) {
  const std::size_t blank = FindByte(text, 0, ' ');
  return blank == text.size() ? std::string_view::npos : blank;
}

// The last ", " of a text: its commas from the end, eight bytes at a time, each asked
// whether a blank follows it.
std::size_t LastCommaBlank(std::string_view text) {
  for (std::size_t end = text.size(); end > 1;) {
    const std::size_t after = AfterLastOf(text.substr(0, end), ',', ',', ',');
    if (after == 0) {
      break;
    }
    if (after < text.size() && text[after] == ' ') {
      return after - 1;
    }
    end = after - 1;
  }
  return std::string_view::npos;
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
  const std::size_t blank = FirstBlank(rest);
  if (blank == 0 || blank == std::string_view::npos) {
    return;
  }
  parsed.Kind = BinkdLineKind::Received;
  parsed.Name = rest.substr(0, blank);
  if (rest.ends_with(')')) {
    const std::string_view inside = rest.substr(0, rest.size() - 1);
    const std::size_t comma = LastCommaBlank(inside);
    if (comma != std::string_view::npos && comma > blank) {
      const std::string_view address = inside.substr(comma + 2);
      if (!address.empty() && FirstBlank(address) == std::string_view::npos) {
        parsed.Address = address;
      }
    }
  }
}

// "NAME -> PATH": the name is one word, so the arrow stands at the message's first blank;
// the path is the rest of the line (a directory may hold blanks). Most lines are told from
// a stored line by their first word alone.
void TakeStored(std::string_view message, BinkdLine& parsed) {
  const std::size_t arrow = FirstBlank(message);
  if (arrow == 0 || arrow == std::string_view::npos ||
      message.substr(arrow, binkd::kStoredArrow.size()) != binkd::kStoredArrow) {
    return;
  }
  const std::string_view name = message.substr(0, arrow);
  const std::string_view path = message.substr(arrow + binkd::kStoredArrow.size());
  if (path.empty()) {
    return;
  }
  parsed.Kind = BinkdLineKind::Stored;
  parsed.Name = name;
  parsed.Path = path;
}

}  // namespace

BinkdLine ParseBinkdLine(std::string_view line, bool cut) {
  return ParseBinkdMessage(line, binkd::MessageStart(line), cut);
}

BinkdLine ParseBinkdMessage(std::string_view line, std::size_t start, bool cut) {
  BinkdLine parsed;
  if (line.ends_with('\r')) {
    line.remove_suffix(1);  // a CR LF line end, after which no message starts
  }
  if (start == 0) {
    return parsed;
  }
  parsed.Time = line.substr(binkd::kTimeStart, binkd::kTimeLength);
  parsed.Pid = line.substr(binkd::kPidStart, start - 2 - binkd::kPidStart);
  const std::string_view message = line.substr(start);

  // Every line of a log passes here, so its message's first character picks the one
  // keyword it can begin with; a stored line's name may begin with any character.
  switch (message.empty() ? '\0' : message.front()) {
    case 'i':
      if (message.starts_with(binkd::kIncoming)) {
        parsed.Kind = BinkdLineKind::SessionStart;
        parsed.Host = HostOf(message.substr(binkd::kIncoming.size()));
      }
      break;
    case 'o':
      if (message.starts_with(binkd::kOutgoing)) {
        parsed.Kind = BinkdLineKind::SessionStart;
        parsed.Host = HostOf(message.substr(binkd::kOutgoing.size()));
      }
      break;
    case 'c':
      if (message.starts_with(binkd::kCall)) {
        parsed.Kind = BinkdLineKind::SessionStart;
      }
      break;
    case 'p':
      if (message.starts_with(binkd::kProtected)) {
        parsed.Kind = BinkdLineKind::Protected;
      }
      break;
    case 'd':
      if (message.starts_with(binkd::kDone)) {
        parsed.Kind = BinkdLineKind::SessionEnd;
      }
      break;
    case 'a':
      // "addr: 2:250/11@fidonet (n/a or busy)" is an address the session does not use.
      if (!cut && message.starts_with(binkd::kAddress)) {
        const std::string_view address = message.substr(binkd::kAddress.size());
        if (!address.empty() && FirstBlank(address) == std::string_view::npos) {
          parsed.Kind = BinkdLineKind::Address;
          parsed.Address = address;
        }
        return parsed;
      }
      break;
    case 'r':
      if (!cut && message.starts_with(binkd::kReceived)) {
        TakeReceived(message.substr(binkd::kReceived.size()), parsed);
        return parsed;
      }
      break;
    default:
      break;
  }
  if (parsed.Kind == BinkdLineKind::Other) {
    TakeStored(message, parsed);
    if (cut) {
      // A stored line still tells that its file went somewhere binkd named past the cut:
      // its path is left empty, unknown. Every other kind here needs the line's end.
      parsed.Path = {};
    }
  }
  return parsed;
}

}  // namespace kestrane::logscan
