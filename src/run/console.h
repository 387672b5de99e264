// The console: every line goes to standard output and ends with CR LF, so a batch file or a
// shell can redirect it. A user break that arrived since the last line takes effect here,
// before the next line is written: the run ends with exit code 255. A console that cannot be
// written to (a full disk behind a redirection) ends the run with run-time error 101.
//
// Standard output that is a terminal gets every line as it is written, and so does any other
// with KESTRANE_LINE_BUFFERED set. Redirected to a file or a pipe, the lines are collected and
// written in blocks of at least kBlockBytes: a hub's check prints a block of lines for every
// received file the log names, and a write() for each of them cost more than reading the log. A
// collected line reaches standard output at the latest when its block is full, and earlier wherever
// someone else could look between two lines: before a child program runs (it writes to the same
// output), before a wait, a tone or a look at the keyboard, on a break, before a line on standard
// error (WriteError) or in the mailer's log, and at every end of the run (Flush). What reaches
// standard output, and its order with standard error and the mailer's log, is the same as line by
// line.
//
// At the edges: a block that cannot be written is dropped, as its lines would have been; the
// checked writes and Flush raise run-time error 101 for it at once, the unchecked ones
// report it, and a failure that only an unchecked write saw is raised by the next checked
// write or Flush. The break is still taken per line, before the line is collected, and the
// lines collected before it are written out first.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace kestrane::run {

class Console {
 public:
  // The smallest block written to a standard output that is no terminal.
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  // Set and not empty, it has every line written as it comes to a file or a pipe too, for a
  // sysop who follows a run's output as it grows (tail -f) and a test that holds a run at a
  // line.
  static constexpr std::string_view kLineBufferedVariable = "KESTRANE_LINE_BUFFERED";

  explicit Console(platform::Dos& dos);
  // Whatever is still collected goes out: no line is lost by an end that no Flush saw.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // One line, CR LF after it.
  void WriteLine(std::string_view line = {});
  // Lines that belong together, each as WriteLine writes it, its break check too: a break
  // that arrives between two of them ends the run before the second, and a block that cannot
  // be written ends it at the line that filled it. A hub's check writes the lines of a
  // received file hundreds of thousands of times, composed in one buffer.
  void WriteLines(std::initializer_list<std::string_view> lines);
  // Text without a line end (the termination report's prefixes, a text ended by a LF).
  void Write(std::string_view text);
  // Ends the run with exit code 255 when a user break is waiting. The log scans ask at
  // every block they read.
  void CheckBreak();
  // Writes out what is collected, where a child program, a wait or a person comes next.
  void Flush();

  // The speaker's two signals, after the lines collected before them: whoever hears one
  // looks at the console. The host has no speaker; the in-memory machine records them.
  void SingleTone();  // 700 Hz for 100 ms, then silence
  void DoubleTone();  // 800 Hz for 150 ms, 600 Hz for 100 ms, then silence

  // Writes without the break check: the termination report, which runs after the break,
  // uses these. A failure of the output is reported, not raised.
  [[nodiscard]] platform::DosError WriteLineUnchecked(std::string_view line = {});
  [[nodiscard]] platform::DosError WriteUnchecked(std::string_view text);
  [[nodiscard]] platform::DosError FlushUnchecked();

  // A line on standard error, beside the console: what the console has collected goes out
  // first, so that a reader of both sees them in the order they were written.
  [[nodiscard]] platform::DosError WriteError(std::string_view bytes);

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
  // Collects bytes, and writes them out when a terminal or a full block asks for it.
  [[nodiscard]] platform::DosError Collect(std::string_view bytes);
  // Raises run-time error 101 for a failed block that no checked write has raised yet.
  void RaiseFailure();

  platform::Dos& dos_;
  bool line_by_line_;
  int holds_ = 0;
  std::vector<std::string>* captured_ = nullptr;
  std::string partial_;
  std::string collected_;
  platform::DosError unraised_ = platform::kNoError;
};

}  // namespace kestrane::run
