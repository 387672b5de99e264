// The activity log: the program's own lines in the mailer's log file (LOGFILE). The first
// entry of a run comes after a separator line of two blanks and a header line naming the
// day; every entry is "! " + time + two blanks + message, ended by CR LF. The file is open
// only while one entry is written. An empty LOGFILE writes the lines to standard output.
// A log that cannot be created gives "Unable to Create a log file!!" and then run-time error
// 105; a write or close that fails ends the run with its run-time I/O error.
// A dry run (--dry-run) writes no entry.
#pragma once

#include <string_view>

#include "platform/dos.h"
#include "text/console.h"
#include "text/settings.h"
#include "text/text.h"

namespace kestrane::report {

// The calendar names of the header and of stored messages.
inline constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

class ActivityLog {
 public:
  // InitActivityLog: the header is pending until the first entry of the run.
  ActivityLog(platform::Dos& dos, Console& console, const Settings& settings);

  void WriteActivity(std::string_view message);

 private:
  platform::Dos& dos_;
  Console& console_;
  const Settings& settings_;
  bool LogHeaderPending = true;
};

// "05 May 91  02:04:09": always 19 characters, the stored-message date.
[[nodiscard]] Text<19> DateTimeText(platform::Dos& dos);

}  // namespace kestrane::report
