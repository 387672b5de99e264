// The activity log: the program's own lines in the mailer's log file (LOGFILE), in the shape
// of its format's row (run::kLogFormats, ActivityLines). In a FrontDoor log the first entry
// of a run comes after a separator line of two blanks and a header line naming the day;
// every entry is "! " + time + two blanks + message, ended by CR LF. The file is open
// only while one entry is written. An empty LOGFILE writes the lines to standard output.
// Only a Ctrl-Z that is the log's very last byte gives way to the new lines; the log is
// never cut anywhere else.
//
// A missing log is the machine's to handle (platform::Dos::OpenLogForAppend): DOS creates
// it, and one that cannot be created gives "Unable to Create a log file!!" and then run-time
// error 105; the host never creates it, and the entry is then not written (the header
// waits for the first entry that reaches a log). A log that is there but cannot be opened,
// and a write or close that fails, end the run with its run-time I/O error.
// A dry run (--dry-run) writes no entry.
//
// In a binkd log (LOG_FORMAT BINKD) every entry is a binkd line instead: "+ DD Mon HH:MM:SS
// [PID] " + message, this program's process id as PID, ended by LF alone, with no separator
// or header; it never holds a CR. When the log's last line has no LF (binkd stopped in the
// middle of it), the entry starts with an LF, so that it never joins that half line. A
// format that is not known writes the first row's (FrontDoor's) lines.
#pragma once

#include <string_view>

#include "platform/dos.h"
#include "run/console.h"
#include "run/settings.h"
#include "text/text.h"

namespace kestrane::report {

// The calendar names of the header and of stored messages.
inline constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

class ActivityLog {
 public:
  // InitActivityLog: the header is pending until the first entry of the run.
  ActivityLog(platform::Dos& dos, run::Console& console, const run::Settings& settings);

  void WriteActivity(std::string_view message);
  // The console beside the log: a line on standard error about the same thing goes through
  // it, in order with the console's lines.
  [[nodiscard]] run::Console& console() { return console_; }

 private:
  platform::Dos& dos_;
  run::Console& console_;
  const run::Settings& settings_;
  bool LogHeaderPending = true;
};

// "05 May 91  02:04:09": always 19 characters, the stored-message date.
[[nodiscard]] Text<19> DateTimeText(platform::Dos& dos);

}  // namespace kestrane::report
