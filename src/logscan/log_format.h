// What a mailer log's format gives the scans. The scans read the log's lines and mark the
// inbound records; which lines received a file, and who sent it, is the format's to say.
// A format is a class of its own beside the others (frontdoor_log.h, binkd_log.h), named
// for its row of run::kLogFormats in log_formats.h; the scans, the origin query and the
// shape of a log take it from there by the settings' LogFormat, and read every line of the
// log through it. Every choice of the format is the class's:
//   - kFormat, its row; kLineEnd and kLongestLine, the byte that ends its lines and the
//     longest line its reader delivers whole (a longer one is cut, and the format must let
//     a cut line name no file and no sender: what stood past the cut could be anything);
//   - IsOwnLine(line) and kLineShape: the shape of its lines, by which a log's last MiB is
//     told to be of the format or of another one (log_shape), and how a finding says it;
//   - its construction from a FormatContext, with the form of its block pass (`kernel`);
//   - State, a plain struct of what the lines read so far leave (the state of the log at a
//     place in it), which the format keeps and state() gives: a scan that reads on from a
//     place starts from the State the lines before it left; StartOver() forgets what counts
//     only for the lines read so far, before the log is read once more from its start;
//   - NewBlock, the reader's block observer: every block read, before its lines (where a
//     format sets up its fast path, or does nothing), and, if the format wishes, MarkBlock,
//     which marks the block's line ends and the lines the format must see, so that the
//     reader passes over the others; with the kernel None it marks nothing, and the format's
//     rules see every line (the plain reading that the tests compare every kernel with);
//   - ExamineLine(line, cut): the format's rules on one line as the reader delivers it; they
//     note what they need, and the line's received name comes back, empty when the line
//     received no file;
//   - TakeSender(): for the line whose received name named a record, the ScanState's
//     OriginText, TimeText and SenderAddress, OriginAsLogged and SenderAsLogged, by which the
//     scan reports and keeps the file, and the sender (its addresses, whether its session had
//     a password), by which it judges it: a check::Sender, or a reference to one the format
//     keeps until its next TakeSender (a hub's log names file after file from one session,
//     whose sender a format need not build again for each);
//   - FromText(), after TakeSender: the sender as the scan's "*FROM* " line tells it (a text
//     or a view of one that the format keeps until its next TakeSender), and AnswerText(): as
//     the origin query tells it, after "NAME came from ";
//   - SenderUnsure(), after ExamineLine named a file: whether the sender that TakeSender gives
//     is only what that line itself says, because the line's session began before the lines
//     read (a binkd session whose start lies before the express scan's tail, or before a
//     rotation). The express scan rests on it: it decides a file in the tail only by a line
//     whose sender is sure, and leaves every other to the full scan, which reads the
//     session's start. A format whose lines each tell their whole sender (FrontDoor's) says
//     false;
//   - if the format wishes, NameOnly(names): the scan's ReceivedNames while it reads, so
//     that the format's marks or rules may pass over the lines whose received name names no
//     record (none, nullptr, when the reading ends);
//   - what the log journal (journal_scan.h) keeps of it between runs: SaveState(bytes) and
//     RestoreState(bytes), its State in bytes of its own (state_bytes.h) and back, false for
//     bytes it did not write, in the layout kStateVersion names; ReadingRules(settings), what
//     its received names depend on besides the log's bytes (a journal read under other
//     rules is read again); and ReceiptOf(sender), after TakeSender, the receipt of the line,
//     and Recall(receipt), which gives the receipt's sender and leaves the texts that
//     TakeSender and the lines before it left, so that Mark, FromText and AnswerText tell a
//     file decided by a receipt as the line itself would have.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check/safe_list.h"
#include "logscan/byte_search.h"
#include "logscan/line_reader.h"
#include "logscan/scan_state.h"
#include "platform/dos.h"
#include "platform/state_store.h"
#include "run/log_formats.h"
#include "run/settings.h"

namespace kestrane::logscan {

// What a format's class is made from: the machine (whose files a format may ask about), the
// scan's shared state, the settings, and the form of its block pass (the program's is the
// widest the machine has; tests name each).
struct FormatContext {
  platform::Dos& dos;
  ScanState& state;
  const run::Settings& settings;
  Kernel kernel = Kernel::Widest;
};

template <class Format>
concept LogFormat = std::derived_from<Format, BlockObserver> &&
    std::constructible_from<Format, const FormatContext&> &&
    requires(Format format, std::string_view line, bool cut, const run::Settings& settings,
             std::string& bytes, const check::Sender& sender, const platform::Receipt& receipt) {
  typename Format::State;
  { format.state() } -> std::same_as<typename Format::State&>;
  format.StartOver();
  { Format::kFormat } -> std::convertible_to<run::LogFormat>;
  { Format::kLineEnd } -> std::convertible_to<LineEnd>;
  { Format::kLongestLine } -> std::convertible_to<std::size_t>;
  { Format::IsOwnLine(line) } -> std::same_as<bool>;
  { Format::kLineShape } -> std::convertible_to<std::string_view>;
  { format.ExamineLine(line, cut) } -> std::same_as<std::string_view>;
  { format.TakeSender() } -> std::convertible_to<const check::Sender&>;
  { format.FromText() } -> std::convertible_to<std::string_view>;
  { format.AnswerText() } -> std::same_as<std::string>;
  { format.SenderUnsure() } -> std::same_as<bool>;
  { Format::kStateVersion } -> std::convertible_to<std::int64_t>;
  { Format::ReadingRules(settings) } -> std::same_as<std::string>;
  format.SaveState(bytes);
  { format.RestoreState(line) } -> std::same_as<bool>;
  { format.ReceiptOf(sender) } -> std::same_as<platform::Receipt>;
  { format.Recall(receipt) } -> std::same_as<check::Sender>;
};

}  // namespace kestrane::logscan
