// The console: every line goes to standard output and ends with CR LF, so a batch file or a
// shell can redirect it. A user break that arrived since the last line takes effect here,
// before the next line is written: the run ends with exit code 255. A console that cannot be
// written to (a full disk behind a redirection) ends the run with run-time error 101.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace kestrane::run {

class Console {
 public:
  explicit Console(platform::Dos& dos) : dos_(dos) {}

  // One line, CR LF after it.
  void WriteLine(std::string_view line = {});
  // Text without a line end (the termination report's prefixes, a text ended by a LF).
  void Write(std::string_view text);
  // Ends the run with exit code 255 when a user break is waiting. The log scans ask at
  // every block they read.
  void CheckBreak();

  // Writes without the break check: the termination report, which runs after the break,
  // uses these. A failure of the output is reported, not raised.
  [[nodiscard]] platform::DosError WriteLineUnchecked(std::string_view line = {});
  [[nodiscard]] platform::DosError WriteUnchecked(std::string_view text);

  // --- Lines kept instead of written, for the --json document ---
  // From this call on every line goes into `lines`, in order, instead of standard output;
  // a text written without its line end begins the next line kept.
  void CaptureLines(std::vector<std::string>& lines) { captured_ = &lines; }

  // --- Holding a break over a move ---
  // While a hold stands, lines are written without taking a break, so that a move, its
  // "Moved" line and its report are never separated; the break waits for the first line
  // after the hold.
  class BreakHold {
   public:
    explicit BreakHold(Console& console) : console_(console) { ++console_.holds_; }
    ~BreakHold() { --console_.holds_; }
    BreakHold(const BreakHold&) = delete;
    BreakHold& operator=(const BreakHold&) = delete;

   private:
    Console& console_;
  };

 private:
  platform::Dos& dos_;
  int holds_ = 0;
  std::vector<std::string>* captured_ = nullptr;
  std::string partial_;
};

}  // namespace kestrane::run
