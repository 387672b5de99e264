// The sysop's commands on the quarantine register: the list, a release, a purge. Each opens
// STATE_FILE, does its work in one transaction (Begin waits while a run holds the register)
// and answers with the program's exit code: 0 done, 1 refused (the reason goes to standard
// error as one "kestrane: " line).
//
// - The list is newest first: the file's name in quarantine, when, why, from whom, and
//   where it is now, or "gone" when no file is there any more.
// - A release moves a held file back into INBOUND under the name it arrived with, never
//   replacing a file there, and only while its content is the one the register took in.
// - A purge deletes the held files quarantined more than the given number of days ago,
//   and only those: a file at their place whose content is another is left alone.
// Both read the file through one open that follows no link, and change it only while its
// name still leads to that very file: a file put at the name meanwhile is refused ("changed
// while it was being released" / "purged") and nothing changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/state_store.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/exit_codes.h"
#include "run/settings.h"

namespace kestrane::quarantine {

inline constexpr int kCommandDone = run::kDoneExitCode;
inline constexpr int kCommandRefused = run::kCommandRefusedExitCode;

struct Commands {
  platform::Dos& dos;
  platform::StateStore& store;
  run::Console& console;
  report::ActivityLog& activity;
  const run::Settings& settings;
  // --json: the command's JSON document on standard output at its end (register_json.h).
  bool Json = false;
  // With Json, the console's lines as the driver captures them, for the document.
  std::vector<std::string> Messages{};
};

// The list on the console: a header row and one row per register row, in aligned columns
// (NAME, ARRIVED AS, QUARANTINED, REASON, FROM, OUTCOME, WHERE), reasons and outcomes in plain
// words; or with Json its document, and nothing else.
[[nodiscard]] int ListQuarantine(Commands& commands);

// name: as listed (its name in quarantine) or the name it arrived with, any letter case.
[[nodiscard]] int ReleaseFile(Commands& commands, std::string_view name);

// "Nothing to purge" when it found nothing to delete and nothing to refuse.
[[nodiscard]] int PurgeQuarantine(Commands& commands, std::int32_t older_than_days);

}  // namespace kestrane::quarantine
