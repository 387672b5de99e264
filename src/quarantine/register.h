// The quarantine register during a check: with STATE_FILE set, every move into quarantine
// (internal, external, renamed in place, failed) becomes a row, and a file the sysop
// released is kept as long as its content is the one released. Without STATE_FILE nothing
// here does anything, and the run is exactly what it is without a register.
//
// A register that cannot be used (a missing directory, a corrupt or foreign file, another
// schema version, a write that fails) never stops the check: the run goes on without it,
// after one line on standard error and one in the activity log ("State file " + path +
// " not used: " + why). The run's changes are one transaction, committed when the run ends
// by any way but the death of the process, which leaves the register as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "platform/dos.h"
#include "platform/state_store.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/settings.h"

namespace kestrane::quarantine {

// Why a file went into quarantine, as the register's rows and JSON documents say it.
inline constexpr std::string_view kUnlistedSender = "unlisted_sender";
inline constexpr std::string_view kNotInLog = "not_in_log";
inline constexpr std::string_view kUnprotectedSession = "unprotected_session";
// A CLAIMS line listed the sender, but the file claims another one, or nothing readable.
inline constexpr std::string_view kClaimedSender = "claimed_sender";
inline constexpr std::string_view kUnreadableClaim = "unreadable_claim";

// What happened to it, from the disposition pass's outcome.
inline constexpr std::string_view kMoved = "moved";
inline constexpr std::string_view kRenamedInPlace = "renamed_in_place";
inline constexpr std::string_view kMoveFailed = "move_failed";

// Every word the register stores for a reason or an outcome, with the plain words the list
// shows for it: one form in the rows and the documents, one in the text.
struct RegisterWord {
  std::string_view Code;
  std::string_view Plain;
};
inline constexpr RegisterWord kRegisterWords[] = {
    {kUnlistedSender, "unlisted sender"},         {kNotInLog, "not in the log"},
    {kUnprotectedSession, "unprotected session"}, {kClaimedSender, "claimed sender"},
    {kUnreadableClaim, "unreadable claim"},       {kMoved, "moved"},
    {kRenamedInPlace, "renamed in place"},        {kMoveFailed, "move failed"},
};

// The plain words of a stored reason or outcome; a word this Kestrane does not know (a row
// of a later one) with its "_" as blanks.
[[nodiscard]] std::string PlainWords(std::string_view code);

// The safe list as the configuration file has it, for a row's safe_list_line: the lines'
// text as written (SECURE included), and each one's line number in the file, both by an
// entry's ListLine.
struct WrittenSafeList {
  const run::SafeListLines* Lines = nullptr;
  const std::vector<std::size_t>* Numbers = nullptr;
};

struct Register {
  platform::Dos& dos;
  platform::StateStore& store;
  const run::Settings& settings;
  report::ActivityLog& activity;
  const check::SafeList& safe_list;
  bool InUse = false;  // open, inside the run's transaction
  // False for a dry run, which stores nothing: the register is only read.
  bool KeepChanges = true;
  // The rows the sysop released, read once when the run opens the register.
  std::vector<platform::QuarantineRecord> Released;
  WrittenSafeList Written{};
};

// "State file " + path + " not used: " + reason, to standard error and the activity log.
void ReportNotUsed(Register& reg, std::string_view reason);

// The run goes on without the register from here on, after the one line that says why
// (ReportNotUsed): what the run wrote to it is dropped with the transaction, so that the
// register never holds half a run.
void StopUsing(Register& reg, std::string_view reason);

// Opens STATE_FILE for the run and begins its transaction; nothing without STATE_FILE.
void OpenForRun(Register& reg);

// Commits the run's changes. Called at every end of the run; never ends it.
void FinishRun(Register& reg);

// Drops the log journal's receipts of the names that no inbound file has (by its name or
// the real name behind its alias, in any letter case) and that a run recorded more than
// JOURNAL_DAYS days before this one: the register does not grow with the log. Called once
// the inbound table is known; nothing without the register or in a dry run.
void DropOldReceipts(Register& reg, const check::InboundTable& table);

// True for an inbound file that the sysop released and whose content is still the one
// released; the console then says "Released by the sysop: " + name. The file is read at
// inbound_path, its path in INBOUND, and only when a release names it.
[[nodiscard]] bool KeptByRelease(Register& reg, run::Console& console,
                                 const check::InboundFile& file, std::string_view inbound_path);

// One move attempt, finished: the record as the disposition pass left it, with the outcome
// of the move (Action, Target) and the report it was told in (Report, empty when none was
// stored), and the facts of the move that the record does not hold.
struct MoveFacts {
  const check::InboundFile& File;
  std::string_view SourcePath;
  std::string_view TargetPath;  // the quarantine path the move aimed at
  // The SHA-256 taken while a copy moved the file; empty when it was not copied.
  std::string_view CopiedSha256{};
};

// A row for the file, from what the pass recorded of the move: where the file is now and
// the outcome. Its SHA-256 is the one taken while it was copied, or else the file is read
// once where it is now.
void RecordMove(Register& reg, const MoveFacts& facts);

// "YYYY-MM-DD HH:MM:SS" of the platform's clock.
[[nodiscard]] std::string ClockText(platform::Dos& dos);
// The clock text of days days before the platform's clock: the purge's limit, and the
// journal's for its receipts.
[[nodiscard]] std::string ClockTextDaysAgo(platform::Dos& dos, std::int32_t days);

// The file name of a path: after its last "\", "/" or ":".
[[nodiscard]] std::string_view BaseName(std::string_view path);

}  // namespace kestrane::quarantine
