#include "report/activity_log.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/open_file.h"
#include "run/file_utils.h"
#include "run/log_formats.h"
#include "run/run_end.h"
#include "text/text_ops.h"

namespace kestrane::report {

namespace {

using platform::kCtrlZ;

// A clock that reports a month or weekday outside the tables gives an empty name rather
// than a read outside them.
std::string_view MonthName(std::uint8_t month) {
  return month >= 1 && month <= 12 ? kMonthNames[month - 1] : std::string_view{};
}
std::string_view DayName(std::uint8_t day_of_week) {
  return day_of_week <= 6 ? kDayNames[day_of_week] : std::string_view{};
}

Line TwoDigits(unsigned value) {
  return text::FitRight(text::IntToText(value), 2, '0');
}

Line YearDigits(std::uint16_t year) {
  return text::TailChars(2, text::IntToText(year));
}

Line ClockText(const platform::ClockTime& time) {
  Line text = TwoDigits(time.Hour);
  text += ":";
  text += TwoDigits(time.Minute);
  text += ":";
  text += TwoDigits(time.Second);
  return text;
}

// When an entry is written, as its stamp tells it.
struct Moment {
  platform::ClockDate date;
  platform::ClockTime time;
  std::uint32_t process_id = 0;
};

// A pattern of the format's ActivityLines (its stamp or a header line) at the moment; a line
// longer than 255 characters is cut there.
Line Stamped(std::string_view pattern, const Moment& moment) {
  Line line;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] != '%' || at + 1 == pattern.size()) {
      line += pattern[at];
      continue;
    }
    switch (pattern[++at]) {
      case 'a':
        line += DayName(moment.date.DayOfWeek);
        break;
      case 'd':
        line += TwoDigits(moment.date.Day);
        break;
      case 'b':
        line += MonthName(moment.date.Month);
        break;
      case 'y':
        line += YearDigits(moment.date.Year);
        break;
      case 'H':
        line += TwoDigits(moment.time.Hour);
        break;
      case 'M':
        line += TwoDigits(moment.time.Minute);
        break;
      case 'S':
        line += TwoDigits(moment.time.Second);
        break;
      case 'p':
        line += text::IntToText(moment.process_id);
        break;
      case 'v':
        line += run::kProgramVersion;
        break;
      default:
        line += '%';
        line += pattern[at];
        break;
    }
  }
  return line;
}

void Raise(platform::DosError error) {
  if (error != platform::kNoError) {
    run::RaiseRunTimeError(error);
  }
}

// The lines of one entry go out in one write, so that a line the mailer appends at the
// same moment comes before or after them, never between.
void WriteEntry(platform::Dos& dos, platform::FileHandle handle, const std::string& bytes) {
  std::uint32_t done = 0;
  const platform::DosError error =
      dos.Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done);
  // A short write is a full disk.
  if (error != platform::kNoError || done != bytes.size()) {
    run::RaiseRunTimeError(run::kDiskWriteError);
  }
}

// An end-of-file mark that is the log's very last byte is cut away, so the new lines take
// its place instead of following it where a reader would never reach them. A mark anywhere
// before it is the log's text (a remote's sysop name can hold one): cutting there would
// destroy the mailer's lines after it. The log is open for appending, so the lines then go
// to its end.
void CutEndOfFileMark(platform::Dos& dos, platform::FileHandle handle) {
  std::int64_t size = 0;
  Raise(dos.Seek(handle, 0, platform::SeekOrigin::End, size));
  if (size == 0) {
    return;
  }
  std::int64_t last = 0;
  Raise(dos.Seek(handle, size - 1, platform::SeekOrigin::Start, last));
  char byte = 0;
  std::uint32_t done = 0;
  Raise(dos.Read(handle, &byte, 1, done));
  if (done != 1 || byte != kCtrlZ) {
    return;
  }
  // The mailer may have appended since: then the mark is no longer the last byte.
  std::int64_t now = 0;
  Raise(dos.Seek(handle, 0, platform::SeekOrigin::End, now));
  if (now != size) {
    return;
  }
  std::int64_t position = 0;
  Raise(dos.Seek(handle, last, platform::SeekOrigin::Start, position));
  std::uint32_t written = 0;
  Raise(dos.Write(handle, &byte, 0, written));  // a write of 0 bytes cuts the file
}

// True when the log's last byte is there and ends no line (the last byte of `line_end`): the
// mailer stopped in the middle of one, and a line appended right behind it would join its
// half line.
bool EndsInsideALine(platform::Dos& dos, platform::FileHandle handle, std::string_view line_end) {
  std::int64_t size = 0;
  Raise(dos.Seek(handle, 0, platform::SeekOrigin::End, size));
  if (size == 0) {
    return false;
  }
  std::int64_t last = 0;
  Raise(dos.Seek(handle, size - 1, platform::SeekOrigin::Start, last));
  char byte = 0;
  std::uint32_t done = 0;
  Raise(dos.Read(handle, &byte, 1, done));
  return done == 1 && byte != line_end.back();
}

// Opens the log for this entry; false when the machine leaves a missing log to the mailer
// (the host), and the entry is then not written anywhere but the console lines beside it.
[[nodiscard]] bool OpenLog(platform::Dos& dos, run::Console& console, std::string_view name,
                           platform::FileHandle& handle) {
  const bool present = run::FilePresent(dos, name);
  const platform::DosError opened = dos.OpenLogForAppend(name, handle);
  if (opened == platform::kNoError) {
    return true;
  }
  if (opened == platform::kFileNotFound) {
    return false;
  }
  if (present) {
    run::RaiseRunTimeError(opened);  // there, but not to be opened for appending
  }
  console.SingleTone();
  console.SingleTone();
  console.WriteLine("Unable to Create a log file!!");
  // The first write to a log that was never opened is what fails.
  run::RaiseRunTimeError(run::kFileNotOpenForOutput);
}

}  // namespace

ActivityLog::ActivityLog(platform::Dos& dos, run::Console& console, const run::Settings& settings)
    : dos_(dos), console_(console), settings_(settings) {}

void ActivityLog::WriteActivity(std::string_view message) {
  // A dry run leaves the mailer's log as it was.
  if (settings_.DryRun) {
    return;
  }
  const Moment moment{dos_.GetDate(), dos_.GetTime(), dos_.ProcessId()};
  const run::ActivityLines& shape = run::RowOrFirst(settings_.LogFormat).Activity;
  // The header before the run's first entry, and the entry.
  std::vector<Line> lines;
  if (LogHeaderPending) {
    for (const std::string_view header : shape.RunHeader) {
      if (!header.empty()) {
        lines.push_back(Stamped(header, moment));
      }
    }
  }
  Line entry = Stamped(shape.Stamp, moment);
  entry += message;  // a longer message is cut at the line's 255 characters
  lines.push_back(entry);

  // No log named yet (the missing configuration) or none configured: the lines go to the
  // console instead.
  if (settings_.LogFile.empty()) {
    for (const Line& line : lines) {
      console_.WriteLine(line);
    }
    LogHeaderPending = false;
    return;
  }

  platform::FileHandle handle = 0;
  if (!OpenLog(dos_, console_, settings_.LogFile, handle)) {
    return;  // the header waits for the first entry that reaches a log
  }
  platform::OpenFile log(dos_, handle);
  CutEndOfFileMark(dos_, log.handle());
  std::string bytes;
  if (shape.MendsHalfLine && EndsInsideALine(dos_, log.handle(), shape.LineEnd)) {
    bytes += shape.LineEnd;
  }
  for (const Line& line : lines) {
    bytes += line;
    bytes += shape.LineEnd;
  }
  LogHeaderPending = false;
  // A reader of the console and the log sees the lines before this entry first.
  (void)console_.FlushUnchecked();
  WriteEntry(dos_, log.handle(), bytes);
  Raise(log.Close());
}

Text<19> DateTimeText(platform::Dos& dos) {
  const platform::ClockDate date = dos.GetDate();
  const platform::ClockTime time = dos.GetTime();
  Line text = TwoDigits(date.Day);
  text += " ";
  text += MonthName(date.Month);
  text += " ";
  text += YearDigits(date.Year);
  text += "  ";
  text += ClockText(time);
  return text;
}

}  // namespace kestrane::report
