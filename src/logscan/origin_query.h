// The origin query: which system sent the named file, and when. It reads the whole log as
// the scans read it, and the last received-file line whose received name is the file's
// answers, as that line judges the file in the inbound. Answers with one line and ends the
// run with exit code 0; a log that cannot be opened answers nothing, and after the reader's
// line about it the run ends with log_not_opened_exit_code (0 too, unless the caller must
// tell it).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "logscan/scan_state.h"
#include "platform/dos.h"
#include "run/console.h"
#include "run/exit_codes.h"
#include "run/settings.h"

namespace kestrane::logscan {

[[noreturn]] void QueryOrigin(platform::Dos& dos, run::Console& console,
                              const run::Settings& settings, ScanState& state,
                              std::span<char> buffer, std::string_view argument,
                              std::uint8_t log_not_opened_exit_code = run::kDoneExitCode);

}  // namespace kestrane::logscan
