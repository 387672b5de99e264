#include "report/activity_log.h"

#include <cstdint>
#include <string>

#include "platform/open_file.h"
#include "run/file_utils.h"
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

Line HeaderLine(const platform::ClockDate& date) {
  Line line = "----------  ";
  line += DayName(date.DayOfWeek);
  line += " ";
  line += TwoDigits(date.Day);
  line += " ";
  line += MonthName(date.Month);
  line += " ";
  line += YearDigits(date.Year);
  line += ", KESTRANE ";
  line += run::kProgramVersion;
  return line;
}

Line ClockText(const platform::ClockTime& time) {
  Line text = TwoDigits(time.Hour);
  text += ":";
  text += TwoDigits(time.Minute);
  text += ":";
  text += TwoDigits(time.Second);
  return text;
}

Line EntryLine(const platform::ClockTime& time, std::string_view message) {
  Line line = "! ";
  line += ClockText(time);
  line += "  ";
  line += message;  // a longer message is cut at the line's 255 characters
  return line;
}

// "+ 24 Mar 08:22:25 [2751] Moved ...": a line of binkd's own, at its level 2, with this
// program's process id where binkd logs its own, so that the tools reading a binkd log read
// it as one of binkd's.
Line BinkdEntryLine(const platform::ClockDate& date, const platform::ClockTime& time,
                    std::uint32_t process_id, std::string_view message) {
  Line line = "+ ";
  line += TwoDigits(date.Day);
  line += " ";
  line += MonthName(date.Month);
  line += " ";
  line += ClockText(time);
  line += " [";
  line += text::IntToText(process_id);
  line += "] ";
  line += message;  // a longer message is cut at the line's 255 characters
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

void AppendLine(std::string& bytes, std::string_view line) {
  bytes += line;
  bytes += "\r\n";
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

// True when the log's last byte is there and ends no line: binkd stopped in the middle of
// one, and a line appended right behind it would join its half line.
bool EndsInsideALine(platform::Dos& dos, platform::FileHandle handle) {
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
  return done == 1 && byte != '\n';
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
  const platform::ClockTime time = dos_.GetTime();
  const platform::ClockDate date = dos_.GetDate();
  const bool binkd = settings_.LogFormat == run::LogFormat::Binkd;
  const Line header = HeaderLine(date);
  const Line entry =
      binkd ? BinkdEntryLine(date, time, dos_.ProcessId(), message) : EntryLine(time, message);

  // No log named yet (the missing configuration) or none configured: the lines go to the
  // console instead.
  if (settings_.LogFile.empty()) {
    if (LogHeaderPending && !binkd) {
      console_.WriteLine("  ");
      console_.WriteLine(header);
      LogHeaderPending = false;
    }
    console_.WriteLine(entry);
    return;
  }

  platform::FileHandle handle = 0;
  if (!OpenLog(dos_, console_, settings_.LogFile, handle)) {
    return;  // the header waits for the first entry that reaches a log
  }
  platform::OpenFile log(dos_, handle);
  CutEndOfFileMark(dos_, log.handle());
  std::string bytes;
  if (binkd) {
    // binkd's lines end with LF alone and have no separator or header between runs.
    if (EndsInsideALine(dos_, log.handle())) {
      bytes += '\n';
    }
    bytes += entry;
    bytes += '\n';
  } else {
    if (LogHeaderPending) {
      AppendLine(bytes, "  ");
      AppendLine(bytes, header);
      LogHeaderPending = false;
    }
    AppendLine(bytes, entry);
  }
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
