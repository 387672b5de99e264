#include "report/activity_log.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/open_file.h"
#include "text/file_utils.h"
#include "text/run_end.h"
#include "text/text_ops.h"

namespace kestrane::report {

namespace {

constexpr char kCtrlZ = 26;
// Only the last bytes of the log are searched for an end-of-file mark, as the mailer's
// own appending does.
constexpr std::int64_t kMarkSearchBytes = 128;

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
  line += kProgramVersion;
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

void Raise(platform::DosError error) {
  if (error != platform::kNoError) {
    RaiseRunTimeError(error);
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
    RaiseRunTimeError(kDiskWriteError);
  }
}

void AppendLine(std::string& bytes, std::string_view line) {
  bytes += line;
  bytes += "\r\n";
}

// An end-of-file mark among the last bytes of the log is cut away, at the first such mark,
// so the new lines take its place instead of following text that a reader would never
// reach. The log is open for appending, so the lines then go to its end.
void CutEndOfFileMark(platform::Dos& dos, platform::FileHandle handle) {
  std::int64_t size = 0;
  Raise(dos.Seek(handle, 0, platform::SeekOrigin::End, size));
  const std::int64_t searched = std::min(size, kMarkSearchBytes);
  if (searched == 0) {
    return;
  }
  std::int64_t start = 0;
  Raise(dos.Seek(handle, size - searched, platform::SeekOrigin::Start, start));
  std::array<char, kMarkSearchBytes> tail{};
  std::uint32_t done = 0;
  Raise(dos.Read(handle, tail.data(), static_cast<std::uint32_t>(searched), done));
  const std::size_t read = std::min<std::size_t>(done, tail.size());
  const auto mark =
      std::find(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(read), kCtrlZ);
  if (mark == tail.begin() + static_cast<std::ptrdiff_t>(read)) {
    return;
  }
  std::int64_t position = 0;
  Raise(dos.Seek(handle, start + (mark - tail.begin()), platform::SeekOrigin::Start, position));
  std::uint32_t written = 0;
  Raise(dos.Write(handle, tail.data(), 0, written));  // a write of 0 bytes cuts the file
}

}  // namespace

ActivityLog::ActivityLog(platform::Dos& dos, Console& console, const Settings& settings)
    : dos_(dos), console_(console), settings_(settings) {}

void ActivityLog::WriteActivity(std::string_view message) {
  // A dry run leaves the mailer's log as it was.
  if (settings_.DryRun) {
    return;
  }
  const platform::ClockTime time = dos_.GetTime();
  const platform::ClockDate date = dos_.GetDate();
  const Line header = HeaderLine(date);
  const Line entry = EntryLine(time, message);

  // No log named yet (the missing configuration) or none configured: the lines go to the
  // console instead.
  if (settings_.LogFile.empty()) {
    if (LogHeaderPending) {
      console_.WriteLine("  ");
      console_.WriteLine(header);
      LogHeaderPending = false;
    }
    console_.WriteLine(entry);
    return;
  }

  platform::FileHandle handle = 0;
  if (text::FilePresent(dos_, settings_.LogFile)) {
    Raise(dos_.Open(settings_.LogFile, platform::OpenMode::Append, handle));
  } else if (dos_.Create(settings_.LogFile, platform::kArchive, handle) != platform::kNoError) {
    text::SingleTone(dos_);
    text::SingleTone(dos_);
    console_.WriteLine("Unable to Create a log file!!");
    // The first write to a log that was never opened is what fails.
    RaiseRunTimeError(kFileNotOpenForOutput);
  }
  platform::OpenFile log(dos_, handle);
  CutEndOfFileMark(dos_, log.handle());
  std::string bytes;
  if (LogHeaderPending) {
    AppendLine(bytes, "  ");
    AppendLine(bytes, header);
    LogHeaderPending = false;
  }
  AppendLine(bytes, entry);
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
