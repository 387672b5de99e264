// The run's configuration: one record, filled once by the configuration reader (defaults,
// then the "/C" switch, then the file) and only read afterwards, apart from ExternMove,
// which the external move empties when its program cannot be found. Keywords are matched in
// upper case and SysopName is taken so; the paths, ExternMove and the "/C" name keep their
// letter case as written, because the host tells "fd.log" from "FD.LOG".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/log_formats.h"
#include "text/text.h"

namespace kestrane::run {

inline constexpr std::string_view kProgramVersion = "2.00";
inline constexpr std::string_view kDefaultConfigFileName = "KESTRANE.CFG";
// The smallest tail that the express scan reads.
inline constexpr std::int32_t kMinimumExpressTailBytes = 500;
// How many days the log journal keeps the receipt of a name that no inbound file has.
inline constexpr std::int32_t kDefaultJournalDays = 90;

// The paths are kept whole, up to a line's 255 characters: on a host whose paths run longer
// than DOS ones, a path cut to 65 or 80 characters would name another file or directory (the
// activity lines would go to a new file of the cut name, the check to a directory that is
// not there).
struct Settings {
  Text<255> ConfigFileName = kDefaultConfigFileName;
  bool ConfigSwitchGiven = false;
  Text<255> InboundDir;               // "INBOUND"
  Text<255> BadDir;                   // "BAD_DIR"
  Text<80> SysopName;                 // "SYSOP", two words
  Text<255> ExternMove;               // "EXTERNMOVE", three words, kept whole
  std::int16_t OwnNet = 0;            // "NET"
  std::int16_t OwnNode = 0;           // "NODE"
  Text<255> NetPath;                  // "NETPATH"
  Text<255> LogFile;                  // "LOGFILE"
  bool NetMessage = false;            // "NETMESSAGE"
  bool MoveUnlisted = false;          // "MOVE_UNLISTED"
  bool UseEms = false;                // "USE_EMS"
  bool UseSwap = true;                // "NO_SWAP" clears it
  bool ExpressMode = false;           // "EXPRESS"
  std::int32_t ExpressTailBytes = 0;  // "EXPRESS", never below 500
  // --- The quarantine register ---
  Text<255> StateFile;  // "STATE_FILE": the register's database; empty, no register
  // "JOURNAL_DAYS": the days after the run that recorded it that the receipt of a name no
  // inbound file has is kept; a value that is no whole number from 0 to 32767 reads as the
  // default.
  std::int32_t JournalDays = kDefaultJournalDays;
  // "LOG_FORMAT": a row of kLogFormats, the first (FRONTDOOR) by default; the value as
  // written, for the message that names an unknown one.
  run::LogFormat LogFormat = kLogFormats[0].Format;
  Text<80> LogFormatValue = kLogFormats[0].Value;
  // Fixed log-scan values; no keyword changes them.
  Text<10> ReceivedKeyword = "RCVD";
  std::uint8_t ReceivedWordIndex = 3;
  Text<10> OriginMarker = "+";
  // --- Set from the command line, not the file ---
  // --dry-run: every decision is made and told, and nothing is moved, renamed, logged or
  // stored.
  bool DryRun = false;
};

// The lines that follow "SAFELIST", exactly as read: not upper-cased, not trimmed. Every
// counted line is kept, however many: a dropped line would leave its files unchecked.
using SafeListLines = std::vector<Line>;

}  // namespace kestrane::run
