// One run at a time per inbound directory. Two runs that check one inbound directory
// together would move the same files twice, and one of them would delete what the other had
// already put into quarantine; so a run holds an exclusive lock on the directory from before
// the inbound scan to its end. The lock is held on the directory itself and leaves no file.
//
// At the edges: a lock that another run holds is waited for, up to 10 minutes, after the
// line "Waiting for another Kestrane run on " + INBOUND; then the run ends with exit code 75
// after "Another Kestrane run holds " + INBOUND. A user break ends the wait (255). A
// directory that does not exist or cannot be read ends the run as run-time error 3 or 5.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "run/console.h"
#include "run/settings.h"

namespace kestrane::main {

inline constexpr std::uint32_t kRunLockWaitMilliseconds = 10 * 60 * 1000;

// The lock a run holds; it lets go when the run's state goes, after the termination chain.
class RunLock {
 public:
  explicit RunLock(platform::Dos& dos) : dos_(dos) {}
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() {
    if (held_) {
      dos_.UnlockDirectory(handle_);
    }
  }

  // Takes the lock on the inbound directory of settings, or ends the run.
  void LockInbound(run::Console& console, const run::Settings& settings);

 private:
  platform::Dos& dos_;
  platform::FileHandle handle_ = 0;
  bool held_ = false;
};

}  // namespace kestrane::main
