/*
 * Turns text into standard output through one buffer, or into a caller's vector once capture is
 * on. The checked writes take a waiting break, raise any earlier failure, call their unchecked
 * twin and raise again. The twins append to collected_, which Collect hands to FlushUnchecked; a
 * failure there stays in unraised_ until RaiseFailure throws it.
 */
#include "run/console.h"

#include <string>

#include "run/exit_codes.h"
#include "run/run_end.h"

namespace kestrane::run {

Console::Console(platform::Dos& dos)
    : dos_(dos),
      line_by_line_(dos.OutputIsTerminal() || !dos.Environment(kLineBufferedVariable).empty()) {
  if (!line_by_line_) {
    collected_.reserve(kBlockBytes + 512);
  }
}

Console::~Console() {
  (void)FlushUnchecked();
}

void Console::CheckBreak() {
  // The hold is tested first, so a held break is not taken and stays pending.
  if (holds_ == 0 && dos_.TakeBreak()) {
    // The lines before the break were shown before it on a terminal; they go out first.
    (void)FlushUnchecked();
    EndRun(kUserBreakExitCode);
  }
}

void Console::RaiseFailure() {
  if (unraised_ != platform::kNoError) {
    // Cleared before the raise, which does not return, so the termination report's writes do not
    // raise it again.
    unraised_ = platform::kNoError;
    RaiseRunTimeError(kDiskWriteError);
  }
}

void Console::Write(std::string_view text) {
  CheckBreak();
  RaiseFailure();
  (void)WriteUnchecked(text);
  RaiseFailure();
}

void Console::WriteLine(std::string_view line) {
  CheckBreak();
  RaiseFailure();
  (void)WriteLineUnchecked(line);
  RaiseFailure();
}

void Console::WriteLines(std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) {
    WriteLine(line);
  }
}

void Console::Flush() {
  (void)FlushUnchecked();
  RaiseFailure();
}

void Console::SingleTone() {
  (void)FlushUnchecked();
  dos_.Sound(700);
  dos_.Delay(100);
  dos_.NoSound();
}

void Console::DoubleTone() {
  (void)FlushUnchecked();
  dos_.Sound(800);
  dos_.Delay(150);
  dos_.Sound(600);
  dos_.Delay(100);
  dos_.NoSound();
}

platform::DosError Console::WriteUnchecked(std::string_view text) {
  if (captured_ != nullptr) {
    partial_ += text;
    return platform::kNoError;
  }
  return Collect(text);
}

platform::DosError Console::WriteLineUnchecked(std::string_view line) {
  if (captured_ != nullptr) {
    // "I/O ERROR: " kept by Write and the line after it become one entry.
    captured_->push_back(partial_ + std::string(line));
    partial_.clear();
    return platform::kNoError;
  }
  // Added without Collect, so a terminal gets text and CR LF in one write.
  collected_ += line;
  return Collect("\r\n");
}

platform::DosError Console::Collect(std::string_view bytes) {
  collected_ += bytes;
  if (line_by_line_ || collected_.size() >= kBlockBytes) {
    return FlushUnchecked();
  }
  return platform::kNoError;
}

platform::DosError Console::FlushUnchecked() {
  if (collected_.empty()) {
    return platform::kNoError;
  }
  const platform::DosError error = dos_.WriteOutput(collected_);
  collected_.clear();
  if (error != platform::kNoError) {
    // A later success leaves this set.
    unraised_ = error;
  }
  return error;
}

platform::DosError Console::WriteError(std::string_view bytes) {
  (void)FlushUnchecked();
  return dos_.WriteError(bytes);
}

}  // namespace kestrane::run
