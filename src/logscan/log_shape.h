// The shape of a mailer log: whether its lines look like those of the format the
// configuration names, and when they do not, which format they do look like. A log read by
// the wrong rules names no file and no sender, and the check would pass every file as one the
// log does not mention; its shape tells such a log from one that just does not name the files.
//
// Only the last kShapeTailBytes are looked at, from the first whole line in them (all of a
// smaller log): that is where the mailer writes, and a log that changed its format long ago
// is read by its newest lines. A line ends at a LF, at a CR and at the end of the log. An
// empty log, or one of blank lines only, has no shape and fits every format. A log that
// cannot be opened or read has no shape either: the run and the check say so by their own
// words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "run/log_formats.h"
#include "run/settings.h"

namespace kestrane::logscan {

inline constexpr std::uint64_t kShapeTailBytes = 1024 * 1024;

// "HH:MM:SS" at `at` of the line: the clock of both formats' lines, for their shape tests
// (FrontDoorLog::IsOwnLine, BinkdLog::IsOwnLine).
[[nodiscard]] bool IsClockAt(std::string_view line, std::size_t at);

// What the lines of a log are like, for each row of run::kLogFormats.
struct LogShape {
  bool HasLines = false;  // a line that holds more than blanks
  // A line of the format's shape (its class's IsOwnLine) as its reader reads a line: for a
  // format of CR lines, ended by a CR (or the log's end) and begun after one; for a format of
  // LF lines, however it ends, since its reader takes CR LF lines as well.
  std::array<bool, run::kLogFormatCount> Lines{};
  // A line of the shape of a format of CR lines, ended by a LF alone.
  std::array<bool, run::kLogFormatCount> LfLines{};
  friend bool operator==(const LogShape&, const LogShape&) = default;
};

// Takes a log's bytes block by block, in order, and tells its shape. The first line counts
// only when the bytes start at a line's start.
class LogShapeReader {
 public:
  explicit LogShapeReader(bool at_line_start) : skipping_(!at_line_start) {}
  void Take(std::string_view block);
  // The shape, with the last line counted when it has no line end.
  [[nodiscard]] LogShape Finish();

 private:
  // A line's first bytes: as many as any shape looks at.
  static constexpr std::size_t kKept = 64;
  enum class Ending : std::uint8_t { CarriageReturn, LineFeed, EndOfLog };
  void EndLine(Ending end);

  bool skipping_;      // the bytes began inside a line, whose rest is passed over
  std::string start_;  // the current line's first bytes
  bool after_cr_ = false;
  // The current line starts where a reader of CR lines starts one: after a CR.
  bool after_line_end_ = true;
  LogShape shape_;
};

// The shape of the log's last kShapeTailBytes, read through buffer; none when the log cannot
// be opened or read.
[[nodiscard]] std::optional<LogShape> ReadLogShape(platform::Dos& dos, std::string_view path,
                                                   std::span<char> buffer);

// Why a log of this shape cannot be read by the format, naming the format it looks like, as
// "LOGFILE looks like a binkd log: set LOG_FORMAT BINKD", or the format's lines by its
// class's kLineShape; empty when a line of the format is there, when no line is, and for an
// unknown format.
[[nodiscard]] std::string ShapeMismatch(const LogShape& shape, run::LogFormat format);

}  // namespace kestrane::logscan
