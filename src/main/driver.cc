#include "main/driver.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "claims/session_claims.h"
#include "dispose/disposition.h"
#include "dispose/external_move.h"
#include "dispose/swap_runner.h"
#include "logscan/journal_scan.h"
#include "logscan/log_scan.h"
#include "logscan/origin_query.h"
#include "main/address_match.h"
#include "main/claims_query.h"
#include "main/configuration.h"
#include "main/configuration_check.h"
#include "main/configuration_keywords.h"
#include "main/options.h"
#include "main/run_account.h"
#include "main/run_lock.h"
#include "main/termination_report.h"
#include "platform/internal_error.h"
#include "quarantine/commands.h"
#include "quarantine/register.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/exit_codes.h"
#include "run/file_utils.h"
#include "run/run_end.h"
#include "run/settings.h"
#include "run/termination_chain.h"
#include "text/text_ops.h"

namespace kestrane::main {

namespace {

// The tables' usual sizes; they grow past them on a system that has more.
constexpr std::size_t kUsualSafeListSize = 50;
constexpr std::size_t kUsualInboundSize = 50;

// The text buffer lives in the memory image when the block has room for it at the resident
// boundary, so that a swapped external move really takes the run's memory out and back.
std::span<char> TextBuffer(platform::MemoryBlock& memory, std::span<char> own) {
  const std::span<std::byte> image = memory.Memory(memory.ResidentBoundary(), kLogBufferSize);
  if (image.size() != kLogBufferSize) {
    return own;
  }
  return {reinterpret_cast<char*>(image.data()), image.size()};
}

// Everything one run reads and writes, alive from the first step to the termination chain.
struct Run {
  Run(const Machine& machine, run::TerminationChain& chain)
      : dos(machine.dos),
        console(machine.dos),
        swap{dos, machine.expanded, machine.memory, machine.children, chain, settings, {}},
        external{dos, console, settings, activity, machine.children, swap},
        buffer(TextBuffer(machine.memory, own_buffer)),
        states(machine.states) {
    disposition.external = &external;
    disposition.quarantine_register = &quarantine_register;
  }

  platform::Dos& dos;
  run::Console console;
  run::Settings settings;
  report::ActivityLog activity{dos, console, settings};
  run::SafeListLines safe_list_lines;
  // The configuration's lines as read, for the warnings about them.
  ConfigurationText configuration_text;
  check::SafeList safe_list;
  check::InboundTable table;
  logscan::ScanState state;
  // The swap state lives for the whole run: its end-of-run release refers to it.
  dispose::SwapRunner swap;
  dispose::ExternalMover external;
  // MoveFailed lives for the whole run, and so does the pass that sets it.
  dispose::Disposition disposition{dos, console, settings, activity};
  // The program's one text buffer: the configuration reader and then the log reader.
  std::array<char, kLogBufferSize> own_buffer{};
  std::span<char> buffer;
  // The quarantine register, in use only with STATE_FILE.
  platform::StateStore& states;
  quarantine::Register quarantine_register{dos,       states, settings, activity,
                                           safe_list, false,  true,     {}};
  // Held from before the inbound scan until the run's state goes, after the termination
  // chain: a second run cannot begin before this one has said all it says.
  RunLock lock{dos};
  // What --summary and --json tell of the run when it has ended.
  RunAccount account;
  bool inbound_scanned = false;
  // The configuration file as the command line names it; with --config the exit code tells
  // what the run could not do (NativeEnd).
  ConfigFileChoice config;
};

// The DOS form ends a run that could not do its whole job with 0 where nothing was lost, and
// batch files of old test ERRORLEVEL so. A run started with --config is a script's or a
// hook's, which needs to know: it ends with `code` (sysexits) instead.
std::uint8_t NativeEnd(const Run& run, std::uint8_t code) {
  return run.config.By == ConfigNamedBy::Option ? code : run::kDoneExitCode;
}

void WriteBanner(run::Console& console) {
  Line title = "Kestrane v";
  title += run::kProgramVersion;
  console.WriteLine(title);
  console.WriteLine("Kestrane for versions 1.99/2.00");
  console.WriteLine();
}

void CheckMemory(platform::Dos& dos, run::Console& console) {
  if (dos.LargestFreeBlock() < kRequiredFreeMemory) {
    console.WriteLine("Unable to allocate sufficient memory to run Kestrane...");
    run::EndRun(run::kOutOfMemoryExitCode);
  }
}

// On the host an empty directory or file setting is no place: an empty BAD_DIR would move
// files into the host's root, an empty NETPATH write messages there. The first empty one
// that the run needs is named, with the configuration file's name as the run found it.
void RequirePlaces(Run& run) {
  if (run.dos.EmptyPathIsAPlace()) {
    return;
  }
  const run::Settings& settings = run.settings;
  for (const Place place : kPlaces) {
    if (Needed(place, settings) && PlaceValue(place, settings).empty()) {
      run.console.SingleTone();
      run.console.SingleTone();
      std::string line(KeywordOf(place).Name);
      line += " is not set in ";
      line += settings.ConfigFileName.view();
      run.console.WriteLine(line);
      run::EndRun(run::kSettingMissingExitCode);
    }
  }
}

// A log read by the wrong rules would find no sender for any file: a LOG_FORMAT that names
// no known log stops the run before anything is looked at.
void RequireKnownLogFormat(Run& run) {
  if (run.settings.LogFormat != run::LogFormat::Unknown) {
    return;
  }
  run.console.SingleTone();
  run.console.SingleTone();
  std::string line = "LOG_FORMAT ";
  line += run.settings.LogFormatValue.view();
  line += " is not known";
  run.console.WriteLine(line);
  run::EndRun(run::kSettingMissingExitCode);
}

void ReserveTables(Run& run) {
  run.safe_list_lines.reserve(kUsualSafeListSize);
  run.safe_list.Entries.reserve(kUsualSafeListSize);
  run.table.Files.reserve(kUsualInboundSize);
}

// Ends the run with exit code 0, after two double tones, an activity line and a console
// line, when the LogFile names nothing: without the log no file can be verified, and
// nothing is moved on a guess.
void RequireLogFile(Run& run) {
  const std::string_view name = run.settings.LogFile;
  if (run::EntryFound(run.dos, name)) {
    return;
  }
  run.console.DoubleTone();
  run.console.DoubleTone();
  const std::string message = "Couldn't find " + std::string(name);
  run.activity.WriteActivity(message);
  run.console.WriteLine(message + "!");
  run::EndRun(NativeEnd(run, run::kLogNotFoundExitCode));
}

// A rotation that took the old log out of reach of its rotated names lost the lines after
// the journal's place: the files they named are what they are without the journal, which the
// sysop is told.
void TellJournalReading(Run& run, const logscan::JournalReading& reading) {
  if (!reading.OldLogMissing) {
    return;
  }
  const std::string message = "Cannot find the rotated log of " +
                              std::string(run.settings.LogFile.view()) +
                              ": reading it from its start";
  run.activity.WriteActivity(message);
  run.console.WriteLine(message);
  run.console.WriteLine();
}

// With the register, the log journal reads only what the log gained since the last run (and
// the rest of a rotated log), and decides every file by the receipts of all it has read. A
// store that fails on the way leaves the table unmarked: the run goes on without the register
// and scans the log.
bool ScanWithJournal(Run& run, logscan::LogScan& scan) {
  logscan::Journal journal{run.states};
  journal.KeepChanges = run.quarantine_register.KeepChanges;
  journal.Time = quarantine::ClockText(run.dos);
  const bool read = logscan::ReadJournal(scan, journal);
  if (read) {
    TellJournalReading(run, journal.Reading);
  }
  if (!read || !logscan::DecideFromJournal(scan, journal)) {
    quarantine::StopUsing(run.quarantine_register, journal.Failure);
    return false;
  }
  run.account.Journal = journal.Reading;
  return true;
}

// The log scan reads the mailer log and marks the files it names, with their senders; a log
// that cannot be opened verifies nothing, which a run started with --config tells.
void ScanLog(Run& run) {
  logscan::LogScan scan{run.dos,   run.console, run.settings, run.safe_list,
                        run.table, run.state,   run.buffer};
  scan.LogNotOpenedExitCode = NativeEnd(run, run::kLogNotFoundExitCode);
  // The journal already reads only what is new: EXPRESS has nothing left to save then.
  if (run.quarantine_register.InUse && ScanWithJournal(run, scan)) {
    return;
  }
  if (run.settings.ExpressMode) {
    logscan::ExpressLogScan(scan);
  } else {
    logscan::FullLogScan(scan);
  }
}

// A file that no move and no rename could take out of the inbound directory stays there for
// the tosser: the one end of a check that lets an unverified file through.
void EndForAFileLeftInTheInbound(const Run& run) {
  if (CountOutcomes(run.table).Failed > 0) {
    run::EndRun(NativeEnd(run, run::kFileLeftInInboundExitCode));
  }
}

// A log in another format than the configured one names no file, and every file would pass
// as one that it does not mention. Only a scan that named no file looks at the log's shape,
// so that a scan that named files costs nothing more. The run goes on as it always has;
// standard error and --json say so, and a run started with --config ends with 65.
void NoteALogOfAnotherFormat(Run& run) {
  const std::vector<check::InboundFile>& files = run.table.Files;
  if (std::any_of(files.begin(), files.end(),
                  [](const check::InboundFile& file) { return file.NamedInLog; })) {
    return;
  }
  const std::optional<Finding> finding =
      LogShapeFinding(run.dos, run.settings, run.configuration_text, run.buffer);
  if (finding) {
    run.account.LogFormatMismatch = true;
    (void)run.console.WriteError(FindingLine(*finding) + "\n");
  }
}

void EndForALogOfAnotherFormat(const Run& run) {
  if (run.account.LogFormatMismatch) {
    run::EndRun(NativeEnd(run, run::kLogFormatMismatchExitCode));
  }
}

// The configuration's warnings go to standard error, so that a sysop who reads the console
// or a mail of it sees them, while standard output stays as it always was for the batch
// files that read it.
void WriteConfigurationWarnings(Run& run) {
  for (const Finding& warning :
       ConfigurationWarnings(run.dos, run.settings, run.configuration_text)) {
    (void)run.console.WriteError(FindingLine(warning) + "\n");
  }
}

// A register that a run could not use is an error: the run would go on without it. It is
// opened for reading only, so the check creates no state file.
void CheckStateFile(Run& run, std::vector<Finding>& findings) {
  const std::string_view path = run.settings.StateFile.view();
  if (path.empty()) {
    return;
  }
  const std::string error = run.states.Open(path, platform::StoreAccess::ReadOnly);
  if (!error.empty()) {
    findings.push_back({std::string(run.settings.ConfigFileName.view()), std::nullopt,
                        Severity::Error,
                        "STATE_FILE " + std::string(path) + " cannot be used: " + error});
  }
}

// The configuration file that the command line names is found before it is read (the
// default one as it is read), and what the check would warn of is said once, before anything
// is looked up or scanned, and before a setting that names no place can stop the run.
void TakeConfiguration(Run& run, LeadingLine leading = LeadingLine::Blank) {
  ApplyConfigFile(run.dos, run.console, run.settings, run.config, leading);
  ReadConfiguration(run.dos, run.console, run.activity, run.settings, run.safe_list_lines,
                    run.account.SafeListLineNumbers, run.buffer, &run.configuration_text);
  run.account.ConfigRead = true;
  WriteConfigurationWarnings(run);
}

// The start that --match, the origin query and the check share.
void StartRun(Run& run) {
  // The banner comes before anything can fail, so every report has a heading.
  WriteBanner(run.console);
  // Too little memory ends the run before any file is opened.
  CheckMemory(run.dos, run.console);
  // The tables are reserved once, at their usual size, now that the memory is known.
  ReserveTables(run);
  // The configuration comes first in every mode: --match needs its safe list, the origin
  // query its LOGFILE.
  TakeConfiguration(run);
}

// A log format that is not known, and a setting that names no place, stop the origin query
// and the check before any file is touched.
void RequireSettings(Run& run) {
  RequireKnownLogFormat(run);
  RequirePlaces(run);
}

// The register is opened before the inbound scan, so that a file the sysop released is
// known when the check meets it and the run's one transaction holds every move it makes.
void OpenRegister(Run& run, const Options& options) {
  run.quarantine_register.KeepChanges = !options.DryRun;
  run.quarantine_register.Written = {&run.safe_list_lines, &run.account.SafeListLineNumbers};
  run.console.Flush();  // the register's transaction waits while another holds it
  quarantine::OpenForRun(run.quarantine_register);
  run.disposition.Report.OffersRelease = run.quarantine_register.InUse;
}

// The host paths of the files as the scan found them, before any is moved away.
void NoteHostPaths(Run& run) {
  run.account.HostPaths.reserve(run.table.Count());
  for (const check::InboundFile& file : run.table.Files) {
    run.account.HostPaths.push_back(
        run.dos.HostPath(run::JoinSettingPath(run.settings.InboundDir, file.Name)));
  }
}

// The answer of a register command ends the run with its exit code. With --json the
// command's document is all that standard output gets. A release or a purge changes the
// directories a run works in, so it takes the run's lock: a run and a sysop's command never
// overlap.
[[noreturn]] void AnswerRegisterCommand(Run& run, const Options& options) {
  quarantine::Commands commands{run.dos,      run.states,   run.console,
                                run.activity, run.settings, options.Json};
  if (options.Json) {
    run.console.CaptureLines(commands.Messages);
  }
  if (options.Quarantine) {
    run::EndRun(static_cast<std::uint8_t>(quarantine::ListQuarantine(commands)));
  }
  run.lock.LockInbound(run.console, run.settings);
  run.console.Flush();  // a release or a purge waits while a run holds the register
  if (options.Release) {
    run::EndRun(static_cast<std::uint8_t>(quarantine::ReleaseFile(commands, *options.Release)));
  }
  run::EndRun(static_cast<std::uint8_t>(
      quarantine::PurgeQuarantine(commands, options.OlderThanDays.value_or(0))));
}

// The findings of --check-config and their counts end the run, with 78 for an error.
[[noreturn]] void TellFindings(Run& run, ConfigurationCheck check) {
  run.account.ConfigRead = check.FileRead;
  if (check.FileRead) {
    CheckStateFile(run, check.Findings);
  }
  run.account.Findings = std::move(check.Findings);
  WriteFindings(run.console, run.account.Findings);
  run::EndRun(HasError(run.account.Findings) ? run::kConfigurationErrorExitCode
                                             : run::kDoneExitCode);
}

// --match: every safe-list line whose nodes accept the address, with its line number in the
// configuration file (the seven entries of an ARCMAIL line are its one line), ends the run.
[[noreturn]] void TellMatchingLines(Run& run, const std::string& address) {
  run.account.Mode = "match";
  check::BuildSafeList(run.safe_list_lines, run.safe_list);
  const std::vector<MatchedLine> matched =
      MatchingLines(run.safe_list, run.safe_list_lines, run.account.SafeListLineNumbers, address);
  for (const MatchedLine& line : matched) {
    run.console.WriteLine(MatchedLineText(line));
  }
  if (matched.empty()) {
    run.console.WriteLine("No safe-list line accepts " + address);
  }
  run::EndRun(matched.empty() ? run::kNoLineMatchesExitCode : run::kDoneExitCode);
}

// The answer of the origin query ends the run; a log that cannot be opened answers nothing,
// which a run started with --config tells.
// With STATE_FILE the log journal answers what it holds; a register that cannot be read
// leaves the query to the log, which answers as well.
[[noreturn]] void AnswerOrigin(Run& run, std::string_view name) {
  run.account.Mode = "query";
  platform::StateStore* journal = nullptr;
  if (!run.settings.StateFile.empty() &&
      run.states.Open(run.settings.StateFile, platform::StoreAccess::ReadOnly).empty()) {
    journal = &run.states;
  }
  logscan::QueryOrigin(run.dos, run.console, run.settings, run.state, run.buffer, name,
                       NativeEnd(run, run::kLogNotFoundExitCode), journal);
}

// --- The modes ------------------------------------------------------------------------------
// Each is the list of its steps. A mode whose last step always ends the run says so; the
// check ends normally, with exit code 0, when it reaches its last step.

// --quarantine, --release, --purge: the configuration names the register and the
// directories. No banner: the list with --json is one JSON document and nothing else.
[[noreturn]] void RegisterCommandSteps(Run& run, const Options& options) {
  // The configuration names the register and the directories the command works in.
  TakeConfiguration(run, LeadingLine::None);
  // A setting that names no place stops the command before any file is touched.
  RequirePlaces(run);
  // Then the command answers, and its answer ends the run.
  AnswerRegisterCommand(run, options);
}

// --check-config, a mode of its own with nothing of a run around it: the file that --config
// or "/C" names is looked for without the run's "Config File not found!" end, since a missing
// file is a finding like the others.
[[noreturn]] void ConfigurationCheckSteps(Run& run, const Options& /*options*/) {
  run.account.Mode = "check-config";
  // The file is taken as named: looking for it is part of the check.
  NameConfigFile(run.settings, run.config);
  // The check reads the configuration as a run reads it, and its findings end the run.
  TellFindings(
      run, CheckConfigurationFile(run.dos, run.console, run.activity, run.settings, run.buffer));
}

// --match ADDRESS reads only the safe list.
[[noreturn]] void MatchSteps(Run& run, const Options& options) {
  // The banner, the memory, the tables and the configuration, as a check starts.
  StartRun(run);
  // Nothing but the safe list is looked at: the answer ends the run.
  TellMatchingLines(run, *options.Match);
}

// NAME: the first argument is a file name to look up in the log.
[[noreturn]] void OriginQuerySteps(Run& run, const Options& options) {
  // The configuration comes first, as in a check: the query needs LOGFILE from it.
  StartRun(run);
  // What stops a check stops the query too, before the log is opened.
  RequireSettings(run);
  // Only the first argument is ever looked at; the answer ends the run.
  AnswerOrigin(run, Line(options.DosArguments.front()).view());
}

// The check of the inbound directory, the program's purpose.
void CheckSteps(Run& run, const Options& options) {
  // The banner, the memory, the tables, then the configuration and its warnings.
  StartRun(run);
  // A log format that is not known, or a setting that names no place, stops the run before
  // any file is touched.
  RequireSettings(run);
  // The safe list is built before the scan, which lists the inbound directory by its masks.
  check::BuildSafeList(run.safe_list_lines, run.safe_list);
  // One run at a time: the lock comes before the checking line, so a missing inbound
  // directory ends the run here.
  run.lock.LockInbound(run.console, run.settings);
  OpenRegister(run, options);
  // Every inbound file that matches a mask is recorded with the entry that found it.
  check::ScanInbound(run.dos, run.console, run.settings, run.safe_list, run.table);
  run.inbound_scanned = true;
  // Now that the inbound is known, the log journal lets go of the old receipts of names no
  // inbound file has, in the run's one transaction.
  quarantine::DropOldReceipts(run.quarantine_register, run.table);
  if (options.Json) {
    NoteHostPaths(run);
  }
  // No matching file: the log is not even opened.
  if (run.table.Count() == 0) {
    return;
  }
  // The log is read only when there is something to look up in it.
  run.console.WriteLine("Reading Log File.......");
  run.console.WriteLine();
  // The log must be there: a run without it verifies nothing and moves nothing.
  RequireLogFile(run);
  // The scan marks every file the log names, with its sender and whether it is listed.
  ScanLog(run);
  // A scan that named no file may have read a log of another format, before the run's own
  // lines go into it.
  NoteALogOfAnotherFormat(run);
  // A file that a CLAIMS line lists must also claim to come from its session; only now is
  // it known which files the log names and lists, the only ones whose content is read.
  claims::TestClaims(run.dos, run.settings, run.safe_list, run.table);
  // Then the files it could not verify are moved, deleted or reported, as configured.
  dispose::DisposeUnverified(run.disposition, run.table);
  // A file left where it was is told in the exit code of a run started with --config.
  EndForAFileLeftInTheInbound(run);
  // And so is a log of another format.
  EndForALogOfAnotherFormat(run);
}

// --help and --version: their lines, then the end.
int WriteOnly(platform::Dos& dos, const std::vector<std::string>& lines) {
  run::Console console(dos);
  for (const std::string& line : lines) {
    if (console.WriteLineUnchecked(line) != platform::kNoError) {
      return run::kDiskWriteError & 0xFF;
    }
  }
  return console.FlushUnchecked() == platform::kNoError ? run::kDoneExitCode
                                                        : run::kDiskWriteError & 0xFF;
}

// The last console line of --summary, and the --json document in place of the console.
// Both come after the termination chain, so that they tell the run's real end.
void TellAccount(Run& run, const Options& options, std::uint8_t exit_code) {
  if (options.Summary && run.inbound_scanned) {
    (void)run.console.WriteLineUnchecked(SummaryLine(CountOutcomes(run.table)));
  }
  if (options.Json) {
    if (run.account.ConfigRead) {
      run.account.ConfigHostPath = run.dos.HostPath(run.settings.ConfigFileName);
    }
    (void)run.console.FlushUnchecked();
    (void)run.dos.WriteOutput(JsonDocument(run.account, run.settings, run.safe_list_lines,
                                           run.safe_list, run.table, run.state, exit_code));
  }
}

// A fault of the program's own ends the run as any other end does, with its line on standard
// error (and in the document's messages) and EX_SOFTWARE: the moves done stay recorded, the
// termination chain still removes the swap file, and --json still tells the run.
run::RunEnd InternalError(Run& run) {
  const std::string line = platform::InternalErrorLine(std::current_exception());
  (void)run.console.WriteError(line);
  run.account.Messages.push_back(line.substr(0, line.size() - 1));
  return run::RunEnd{run::kInternalErrorExitCode};
}

// One stage of the run: whatever ends it, a RunEnd or a fault, becomes the run's outcome.
// Returns true when the stage came to its end.
template <class Stage>
bool Staged(Run& run, run::RunEnd& outcome, Stage stage) {
  try {
    stage();
    return true;
  } catch (const run::RunEnd& end) {
    outcome = end;
  } catch (...) {
    outcome = InternalError(run);
  }
  return false;
}

// How a run is told when it has ended: by its account (the line of --summary, the --json
// document), or by a register command itself, whose list with --json is its own document.
enum class Told : std::uint8_t { ByTheAccount, ByTheCommand };

using Steps = void (*)(Run& run, const Options& options);

// One run of a mode's steps: every end of it comes back as a RunEnd and passes through the
// termination chain.
int RunChecked(const Machine& machine, const Options& options, Steps steps,
               Told told = Told::ByTheAccount) {
  platform::Dos& dos = machine.dos;
  // The run's swap release registers into the chain, so the chain is there before it.
  run::TerminationChain chain;
  Run run(machine, chain);
  run::RunEnd outcome{0};
  if (options.Json && told == Told::ByTheAccount) {
    run.console.CaptureLines(run.account.Messages);
  }
  run.settings.DryRun = options.DryRun;
  run.config = ConfigFileOf(options);
  if (options.DryRun) {
    run.account.Mode = "dry-run";
  }
  // The report is registered before anything is written, so it sees every end of the run
  // and runs after every handler that registers later.
  InstallTerminationReport(chain, dos, run.console, outcome, &run.account.Messages);
  (void)Staged(run, outcome, [&] { steps(run, options); });
  // The run's lines go out at its end, whichever it was; a console that cannot take them
  // ends the run with the write error, as a line that could not be written does.
  (void)Staged(run, outcome, [&] { run.console.Flush(); });
  // Every end of the run keeps what the register saw happen; only a process that dies
  // leaves the register as it was before the run.
  (void)Staged(run, outcome, [&] { quarantine::FinishRun(run.quarantine_register); });
  // A handler that ends the run itself (a swap release that fails) replaces the outcome;
  // the handlers still waiting run after it.
  while (!Staged(run, outcome, [&] { chain.Run(); })) {
  }
  if (told == Told::ByTheAccount) {
    (void)Staged(run, outcome, [&] { TellAccount(run, options, outcome.ExitCode); });
  }
  // All of it is out before the run's lock lets go.
  (void)run.console.FlushUnchecked();
  return outcome.ExitCode;
}

// What a command line asks for; one mode runs.
enum class Mode : std::uint8_t {
  Help,                // --help, -h, /?
  Version,             // --version, -V
  Claims,              // --claims FILE
  RegisterCommand,     // --quarantine, --release NAME, --purge --older-than DAYS
  ConfigurationCheck,  // --check-config
  Match,               // --match ADDRESS
  OriginQuery,         // NAME
  Check,               // the inbound directory, also with --dry-run
};

// The mode, picked here and nowhere else: the first that the command line asks for, so that
// --help wins over everything, a register command over --check-config, and --match over a
// NAME, as they always have.
Mode ModeOf(const Options& options) {
  if (options.Help) {
    return Mode::Help;
  }
  if (options.Version) {
    return Mode::Version;
  }
  if (options.Claims) {
    return Mode::Claims;
  }
  if (IsRegisterCommand(options)) {
    return Mode::RegisterCommand;
  }
  if (options.CheckConfig) {
    return Mode::ConfigurationCheck;
  }
  if (options.Match) {
    return Mode::Match;
  }
  // Any first argument but "/C" is a file name to look up in the log.
  const std::vector<std::string>& arguments = options.DosArguments;
  if (!arguments.empty() && !IsConfigSwitch(arguments.front())) {
    return Mode::OriginQuery;
  }
  return Mode::Check;
}

int RunMode(const Machine& machine, const Options& options, Mode mode) {
  platform::Dos& dos = machine.dos;
  switch (mode) {
    // Their lines, then the end; no configuration is looked for.
    case Mode::Help:
      return WriteOnly(dos, UsageLines());
    case Mode::Version:
      return WriteOnly(dos, {VersionLine()});
    // A file's claims need no configuration: the file is all there is to read.
    case Mode::Claims:
      return ShowClaims(dos, *options.Claims);
    case Mode::RegisterCommand:
      return RunChecked(machine, options, RegisterCommandSteps, Told::ByTheCommand);
    case Mode::ConfigurationCheck:
      return RunChecked(machine, options, ConfigurationCheckSteps);
    case Mode::Match:
      return RunChecked(machine, options, MatchSteps);
    case Mode::OriginQuery:
      return RunChecked(machine, options, OriginQuerySteps);
    case Mode::Check:
      return RunChecked(machine, options, CheckSteps);
  }
  return run::kInternalErrorExitCode;  // no mode is without its case (-Wswitch)
}

// The command line, then its mode.
int RunCommandLine(const Machine& machine, const std::vector<std::string>& arguments) {
  // A wrong command line is told on standard error before anything else happens, so a
  // batch file that reads standard output sees nothing of a run that never started.
  const ParsedCommandLine command_line = ParseCommandLine(arguments);
  if (!command_line.Error.empty()) {
    (void)machine.dos.WriteError(command_line.Error + "\n");
    return run::kUsageExitCode;
  }
  return RunMode(machine, command_line.Parsed, ModeOf(command_line.Parsed));
}

}  // namespace

int RunProgram(const Machine& machine, const std::vector<std::string>& arguments) {
  // Whatever the run itself could not take in (a fault before its state was built, or while
  // the command line was read) still ends with one line and EX_SOFTWARE.
  try {
    return RunCommandLine(machine, arguments);
  } catch (...) {
    (void)machine.dos.WriteError(platform::InternalErrorLine(std::current_exception()));
    return run::kInternalErrorExitCode;
  }
}

}  // namespace kestrane::main
