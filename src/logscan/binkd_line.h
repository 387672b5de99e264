// One line of a binkd log, taken apart: "+ 24 Mar 08:22:25 [2751] message". Only the
// messages that tell who sent which file are recognised; every other line, and a line
// without the mark, time and "[PID]" of binkd's own lines (Kestrane's lines of another
// format, a half line binkd left when it stopped), is BinkdLineKind::Other.
//
// The views point into the line handed in and live as long as it does.
#pragma once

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

}  // namespace kestrane::logscan
