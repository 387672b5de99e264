// The origin query: which system sent the named file, and when. It reads the whole log as
// the scans read it, and the last received-file line whose received name is the file's
// answers, as that line judges the file in the inbound. Answers with one line and ends the
// run with exit code 0; a log that cannot be opened answers nothing, and after the reader's
// line about it the run ends with log_not_opened_exit_code (0 too, unless the caller must
// tell it).
//
// With the register's store open (`journal`, read only) the log journal answers when it
// holds the name: it reads what it has not read yet (the log from its place, the rest of a
// rotated log first) as the next check would, keeping nothing, and the last of those lines
// that names the file answers, else the journal's latest receipt of the name in any letter
// case. When neither names it, the whole log is read as without the journal.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "logscan/scan_state.h"
#include "platform/dos.h"
#include "platform/state_store.h"
#include "run/console.h"
#include "run/exit_codes.h"
#include "run/settings.h"

namespace kestrane::logscan {

[[noreturn]] void QueryOrigin(platform::Dos& dos, run::Console& console,
                              const run::Settings& settings, ScanState& state,
                              std::span<char> buffer, std::string_view argument,
                              std::uint8_t log_not_opened_exit_code = run::kDoneExitCode,
                              platform::StateStore* journal = nullptr);

}  // namespace kestrane::logscan
