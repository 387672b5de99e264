#include "main/run_lock.h"

#include <string>

#include "run/exit_codes.h"
#include "run/run_end.h"

namespace kestrane::main {

void RunLock::LockInbound(run::Console& console, const run::Settings& settings) {
  // The directory the inbound scan lists: an empty INBOUND is the current drive's root
  // there, as "\" and the mask.
  const std::string directory = settings.InboundDir.empty() ? "\\" : settings.InboundDir.str();
  // A first look without waiting, so that the waiting line comes only when there is a wait.
  platform::DosError error = dos_.LockDirectory(directory, 0, handle_);
  if (error == platform::kLockViolation) {
    console.WriteLine("Waiting for another Kestrane run on " + settings.InboundDir.str());
    console.Flush();
    error = dos_.LockDirectory(directory, kRunLockWaitMilliseconds, handle_);
  }
  if (error == platform::kLockViolation) {
    // A break ended the wait early: the run ends by it, as at any console line.
    console.CheckBreak();
    console.WriteLine("Another Kestrane run holds " + settings.InboundDir.str());
    run::EndRun(run::kRunLockHeldExitCode);
  }
  if (error != platform::kNoError) {
    run::RaiseRunTimeError(error);
  }
  held_ = true;
}

}  // namespace kestrane::main
