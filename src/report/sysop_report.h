// The sysop's report: a short letter for every file the disposition pass tried to move, and,
// with NETMESSAGE, that letter stored as the next numbered netmail message in NETPATH
// (NETPATH + "\" + number + ".MSG": the FTS-0001 header, a CR LF, then the twelve lines, each
// ended by CR LF, with the sender's Address line after the From line and the body's note,
// when it has one, before the last). Origin and destination
// are the program's own node (NET, NODE). NETPATH is searched for its highest number once per run;
// each message then takes the next number that an exclusive create can claim.
//
// Edges: an empty origin or time text reads "-Unknown-", a sender without an address
// "-unknown-"; a line longer than 80 characters keeps its first 80, except the line of the
// two paths and the sender's Address line, which are kept whole. A stored
// message never replaces another file, nor is it written through a link at its name: a
// name taken (by a tosser, since the search) moves on to the next number, and when no
// number up to 32767 is free, no message is stored and a console and an activity line say
// so. A message that cannot be stored (a missing NETPATH, a full or a write-protected disk)
// leaves no partial file and stops the storing for the rest of the run, never the run
// itself: "Reports not stored: " and the error's words go to the console and the activity
// log, no later message is tried, and the run-time error is kept (StoreFailure) for the
// caller to end the run with once its work is done. The messages stored before stay.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "report/activity_log.h"
#include "run/console.h"
#include "run/settings.h"
#include "text/text.h"

namespace kestrane::report {

inline constexpr std::size_t kReportLineCount = 12;
inline constexpr std::size_t kReportLineLength = 80;
inline constexpr std::size_t kMessageHeaderSize = 190;
inline constexpr std::size_t kMessageNameFieldSize = 36;
inline constexpr std::size_t kMessageSubjectFieldSize = 72;
inline constexpr std::uint16_t kMessagePrivate = 0x0001;
inline constexpr std::string_view kReportFromName = "Kestrane Report";
inline constexpr std::string_view kReportSubject = "Un-Authorized Mail";
inline constexpr std::string_view kNoFreeMessageNumber = "No free message number in ";
inline constexpr std::string_view kReportsNotStored = "Reports not stored: ";

// The line of the letter that holds the source and the target path: kept whole, since a
// long BAD_DIR would otherwise cut the file's own name off the end.
inline constexpr std::size_t kReportPathsLine = 4;

// A line of the letter. Every line but the paths line holds at most kReportLineLength
// characters.
using ReportLine = std::string;

// The twelve lines of one report, numbered 1 to 12.
struct ReportBody {
  std::array<ReportLine, kReportLineCount> Lines;
  // The sender's whole address, stored right after the From line (line 8): a long system
  // name cuts the From line at 80 characters, and with it the address the sysop looks for.
  ReportLine Address;
  // A line of its own after the text, before the tear line; empty for none.
  ReportLine Note;
  // --- The quarantine register ---
  // How to release the file, kept whole (a long name must not cut the command); stored
  // between line 11 and the tear line, so that the tear line's NULs still end the text.
  // Empty when the run keeps no register.
  std::string ReleaseLine;
  // Line number 1 to 12; any other number is a fault of the caller and aborts.
  [[nodiscard]] ReportLine& At(std::size_t number);
  [[nodiscard]] const ReportLine& At(std::size_t number) const;
};

// What composing and storing a report reads and writes. One body serves the whole run.
struct SysopReport {
  platform::Dos& dos;
  run::Console& console;
  const run::Settings& settings;
  ActivityLog& activity;
  ReportBody Body;
  // The number the next message tries first; 0 until the run's first message has found
  // the highest number in NETPATH. One search per run keeps a message as cheap as a move.
  std::int32_t NextMessageNumber = 0;
  // --- A message that could not be stored ---
  // The run-time error of the first message that could not be stored, 0 while every one
  // was; once it is set no message is tried again in this run. StoreFailureHost holds the
  // host's words for it, taken when it failed.
  std::uint16_t StoreFailure = 0;
  std::string StoreFailureHost = {};
  // --- The quarantine register ---
  // Set for a run that keeps a register: every report then says how to release its file.
  bool OffersRelease = false;
};

// The sender as the check held it against the safe list, for the Address line: its
// addresses as the log gave them, and whether its session had a password. No address where
// the log named no sender.
struct ReportedSender {
  std::span<const std::string> Addresses;
  bool PasswordProtected = false;
};

// "   Address:  " (its colon under the From line's) + the addresses separated by ", ", then
// ", password-protected" for a protected session; "-unknown-" without an address. Not cut.
[[nodiscard]] ReportLine AddressLine(const ReportedSender& sender);

// The start of the release line, which the file's name ends.
inline constexpr std::string_view kReleaseLineStart =
    "To let the file through: kestrane --release ";

// Fills the body for one file; with NETMESSAGE on, stores it through WriteReportMessage and
// gives the stored message's file name (empty when none was stored, and without NETMESSAGE).
// move_failed adds the two P.S. lines; a note that is not empty becomes the body's Note (cut
// to 80 characters), which tells why a listed sender did not count.
std::string ComposeReport(SysopReport& report, bool move_failed, std::string_view source_path,
                          std::string_view target_path, std::string_view file_name,
                          std::string_view size_text, std::string_view origin_text,
                          std::string_view time_text, const ReportedSender& sender,
                          std::string_view note = {});

// Stores the body under the next free message number in NETPATH, unless an earlier message
// of the run could not be stored; the stored message's file name, empty when none was.
std::string WriteReportMessage(SysopReport& report);

// The 190-byte stored-message header of a report written now.
[[nodiscard]] std::string MessageHeader(platform::Dos& dos, const run::Settings& settings);

// The highest message number among the plain and read-only "*.MSG" files of net_path;
// 0 when there is none. Names that are no number, and numbers that read as negative,
// never count.
[[nodiscard]] std::int16_t HighestMessageNumber(platform::Dos& dos, std::string_view net_path);

// The number that a message file name stands for: what comes before its first "." read as
// a 16-bit number (0 for no number, the low 16 bits of a larger one).
[[nodiscard]] std::int16_t MessageNumberOf(std::string_view name);

}  // namespace kestrane::report
