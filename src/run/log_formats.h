// The mailer log formats, one row each: the value LOG_FORMAT names it by and what the layers
// below the scans need of it. The configuration reader takes a format from this table, its
// check asks it what a format's log tells, and the activity log writes its lines in the
// format's shape. Everything else a format is lives in its class in src/logscan
// (log_formats.h there names the class of each row); the rows stand here, below the report
// and the scans, because the activity log (in report) must write a format's lines and knows
// nothing of the scans beside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane::run {

// Whose log LOGFILE is, as LOG_FORMAT says (any letter case): a row of kLogFormats, in its
// order. Unknown: the value is none of them (or missing), and the run stops before it reads
// anything else.
enum class LogFormat : std::uint8_t { FrontDoor, Binkd, Unknown };

// How the program's own lines in the mailer's log look (the activity log).
struct ActivityLines {
  // What stands before every message, a pattern: %a is the day's name, %d the day (two
  // digits), %b the month's name, %y the year (two digits), %H, %M and %S the clock (two
  // digits each), %p the program's process id and %v its version; any other character stands
  // as it is.
  std::string_view Stamp;
  std::string_view LineEnd;
  // The lines, patterns as Stamp, that come before a run's first entry; none for a format
  // whose mailer writes no such header.
  std::array<std::string_view, 2> RunHeader;
  // An entry after a last line without its line end (the mailer stopped in the middle of
  // one) starts with the line end, so that it never joins that half line.
  bool MendsHalfLine = false;
};

struct LogFormatRow {
  LogFormat Format;
  std::string_view Value;  // LOG_FORMAT's value, in upper case
  std::string_view Name;   // as the program's texts name the format
  ActivityLines Activity;
  // Whether the log tells which sessions had a password: SECURE lines can verify a file only
  // by a log that does.
  bool TellsPasswords = false;
  // How a file that the mailer stored can stand in the inbound before the log names it,
  // which MOVE_UNLISTED would quarantine; empty for a mailer that logs a file as it stores it.
  std::string_view StoredBeforeLogged;
};

inline constexpr LogFormatRow kLogFormats[] = {
    // The DOS mailer: "! 02:04:09  Moved ...", CR LF, after a separator and the day's header.
    {LogFormat::FrontDoor,
     "FRONTDOOR",
     "FrontDoor",
     {"! %H:%M:%S  ", "\r\n", {"  ", "----------  %a %d %b %y, KESTRANE %v"}, false},
     false,
     ""},
    // "+ 24 Mar 08:22:25 [2751] Moved ...", a line of binkd's own at its level 2, with this
    // program's process id where binkd logs its own, ended by LF alone.
    {LogFormat::Binkd,
     "BINKD",
     "binkd",
     {"+ %d %b %H:%M:%S [%p] ", "\n", {}, true},
     true,
     "a file that binkd has just stored for a session still going has no rcvd: line yet"},
};
inline constexpr std::size_t kLogFormatCount = std::size(kLogFormats);

// The rows stand in the order of the enum, which ends with Unknown.
constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < kLogFormatCount; ++i) {
    if (kLogFormats[i].Format != static_cast<LogFormat>(i)) {
      return false;
    }
  }
  return static_cast<std::size_t>(LogFormat::Unknown) == kLogFormatCount;
}
static_assert(RowsInOrder());

// The row of a format; none for Unknown.
[[nodiscard]] constexpr const LogFormatRow* RowOf(LogFormat format) {
  const auto index = static_cast<std::size_t>(format);
  return index < kLogFormatCount ? &kLogFormats[index] : nullptr;
}

// The row of a format whose log is read or written all the same: an unknown one's is the
// first row's, the format of a configuration that names none (the run stops before its scan
// on an unknown one, but may write its activity lines first).
[[nodiscard]] constexpr const LogFormatRow& RowOrFirst(LogFormat format) {
  const LogFormatRow* const row = RowOf(format);
  return row != nullptr ? *row : kLogFormats[0];
}

// The format whose Value is `upper_value` (in upper case); Unknown for none.
[[nodiscard]] constexpr LogFormat LogFormatNamed(std::string_view upper_value) {
  for (const LogFormatRow& row : kLogFormats) {
    if (row.Value == upper_value) {
      return row.Format;
    }
  }
  return LogFormat::Unknown;
}

}  // namespace kestrane::run
