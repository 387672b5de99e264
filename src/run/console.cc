/*
 * Sends text to standard output or, once capturing, to the caller's list; the checked writes take
 * a waiting break first and turn a failed write into a run-time error.
 */
#include "run/console.h"

#include <string>

#include "run/exit_codes.h"
#include "run/run_end.h"

namespace kestrane::run {

void Console::CheckBreak() {
  // The hold is tested first because TakeBreak uses the break up; asking during a hold would lose
  // it.
  if (holds_ == 0 && dos_.TakeBreak()) {
    EndRun(kUserBreakExitCode);
  }
}

void Console::Write(std::string_view text) {
  CheckBreak();
  if (WriteUnchecked(text) != platform::kNoError) {
    RaiseRunTimeError(kDiskWriteError);
  }
}

void Console::WriteLine(std::string_view line) {
  CheckBreak();
  if (WriteLineUnchecked(line) != platform::kNoError) {
    RaiseRunTimeError(kDiskWriteError);
  }
}

platform::DosError Console::WriteUnchecked(std::string_view text) {
  if (captured_ != nullptr) {
    partial_ += text;
    return platform::kNoError;
  }
  return dos_.WriteOutput(text);
}

platform::DosError Console::WriteLineUnchecked(std::string_view line) {
  if (captured_ != nullptr) {
    // Text from earlier Write calls becomes the start of this line.
    captured_->push_back(partial_ + std::string(line));
    partial_.clear();
    return platform::kNoError;
  }
  std::string bytes(line);
  bytes += "\r\n";
  return dos_.WriteOutput(bytes);
}

}  // namespace kestrane::run
