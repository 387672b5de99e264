#include "logscan/log_shape.h"

#include <algorithm>

#include "logscan/binkd_line.h"

namespace kestrane::logscan {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "HH:MM:SS" at `at`.
bool IsTimeAt(std::string_view line, std::size_t at) {
  if (line.size() < at + 8) {
    return false;
  }
  const std::string_view time = line.substr(at, 8);
  return IsDigit(time[0]) && IsDigit(time[1]) && time[2] == ':' && IsDigit(time[3]) &&
         IsDigit(time[4]) && time[5] == ':' && IsDigit(time[6]) && IsDigit(time[7]);
}

bool HoldsMoreThanBlanks(std::string_view line) {
  return std::any_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

}  // namespace

bool IsFrontDoorLine(std::string_view line) {
  constexpr std::string_view kMarks = "+*=:#$!";
  constexpr std::string_view kDayHeader = "----------";
  if (line.starts_with(kDayHeader)) {
    return true;
  }
  return line.size() > 10 && kMarks.find(line[0]) != std::string_view::npos && line[1] == ' ' &&
         IsTimeAt(line, 2) && line[10] == ' ';
}

bool IsBinkdLine(std::string_view line) {
  constexpr std::string_view kMarks = "!?+- ";
  if (binkd::MessageStart(line) == 0 || kMarks.find(line[0]) == std::string_view::npos) {
    return false;
  }
  // "+ 24 Mar 08:22:25 [": MessageStart has found the blanks, the colons and the bracket.
  return (IsDigit(line[2]) || line[2] == ' ') && IsDigit(line[3]) && IsLetter(line[5]) &&
         IsLetter(line[6]) && IsLetter(line[7]) && IsTimeAt(line, 9);
}

void LogShapeReader::Take(std::string_view block) {
  for (const char c : block) {
    if (c == '\n' && after_cr_) {
      after_cr_ = false;  // the LF of a CR LF: the line ended at its CR
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      EndLine(c == '\r' ? Ending::CarriageReturn : Ending::LineFeed);
    } else if (start_.size() < kKept) {
      start_ += c;
    }
  }
}

LogShape LogShapeReader::Finish() {
  if (!start_.empty()) {
    EndLine(Ending::EndOfLog);
  }
  return shape_;
}

void LogShapeReader::EndLine(Ending end) {
  const bool reader_start = reader_start_;
  // The FrontDoor reader starts a line only after a CR: a LF alone is a character of it.
  reader_start_ = end == Ending::CarriageReturn;
  const std::string line = std::move(start_);
  start_.clear();
  if (skipping_) {
    skipping_ = false;  // the part of a line before the bytes that were read
    return;
  }
  if (!HoldsMoreThanBlanks(line)) {
    return;
  }
  shape_.HasLines = true;
  shape_.BinkdLines = shape_.BinkdLines || IsBinkdLine(line);
  if (IsFrontDoorLine(line)) {
    if (end == Ending::LineFeed) {
      shape_.FrontDoorLfLines = true;
    } else if (reader_start) {
      shape_.FrontDoorLines = true;
    }
  }
}

std::optional<LogShape> ReadLogShape(platform::Dos& dos, std::string_view path,
                                     std::span<char> buffer) {
  platform::FileHandle handle = 0;
  if (dos.Open(path, platform::OpenMode::Read, handle) != platform::kNoError) {
    return std::nullopt;
  }
  std::int64_t size = 0;
  bool read = dos.Seek(handle, 0, platform::SeekOrigin::End, size) == platform::kNoError;
  // From the byte before the tail: when that ends a line, the tail's first line is whole.
  const std::int64_t tail = static_cast<std::int64_t>(kShapeTailBytes);
  const std::int64_t from = size > tail ? size - tail - 1 : 0;
  std::int64_t position = 0;
  read =
      read && dos.Seek(handle, from, platform::SeekOrigin::Start, position) == platform::kNoError;
  LogShapeReader reader(from == 0);
  while (read) {
    std::uint32_t done = 0;
    read = dos.Read(handle, buffer.data(), static_cast<std::uint32_t>(buffer.size()), done) ==
           platform::kNoError;
    if (!read || done == 0) {
      break;
    }
    reader.Take({buffer.data(), std::min<std::size_t>(done, buffer.size())});
  }
  (void)dos.Close(handle);
  if (!read) {
    return std::nullopt;
  }
  return reader.Finish();
}

std::string ShapeMismatch(const LogShape& shape, run::LogFormat format) {
  if (!shape.HasLines) {
    return {};
  }
  switch (format) {
    case run::LogFormat::FrontDoor:
      if (shape.FrontDoorLines) {
        return {};
      }
      if (shape.BinkdLines) {
        return "LOGFILE looks like a binkd log: set LOG_FORMAT BINKD";
      }
      if (shape.FrontDoorLfLines) {
        return "LOGFILE's lines end with LF: a FrontDoor log ends them with CR LF";
      }
      return "LOGFILE holds no line of a FrontDoor log, which begins with a mark and the time "
             "(\"* 02:04:20  RCVD ...\")";
    case run::LogFormat::Binkd:
      if (shape.BinkdLines) {
        return {};
      }
      if (shape.FrontDoorLines || shape.FrontDoorLfLines) {
        return "LOGFILE looks like a FrontDoor log: set LOG_FORMAT FRONTDOOR";
      }
      return "LOGFILE holds no line of a binkd log, which begins with a mark, the date and time "
             "and the process id (\"+ 24 Mar 08:22:25 [2751] rcvd: ...\")";
    case run::LogFormat::Unknown:
      break;
  }
  return {};
}

}  // namespace kestrane::logscan
