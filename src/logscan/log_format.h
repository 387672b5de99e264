// What a mailer log's format gives the scans. The scans read the log's lines and mark the
// inbound records; which lines received a file, and who sent it, is the format's to say.
// A format is a class of its own beside the others (frontdoor_log.h is the mailer log's);
// the scan chooses it by the settings (ScanWithFormat in log_scan.cc) and reads every line
// of the log through it. It provides:
//   - NewBlock, the reader's block observer: every block read, before its lines (where a
//     format sets up its fast path, or does nothing), and, if the format wishes, MarkBlock,
//     which marks the block's line ends and the lines the format must see, so that the
//     reader passes over the others;
//   - ExamineLine(line, cut): the format's rules on one line as the reader delivers it; they
//     note what they need in the ScanState, and the line's received name comes back, empty
//     when the line received no file;
//   - TakeSender(): for the line whose received name named a record, the ScanState's
//     OriginText, TimeText and SenderAddress, by which the scan reports the file, and the
//     sender (its addresses, whether its session had a password), by which it judges it;
//   - if the format wishes, NameOnly(names): the scan's ReceivedNames while it reads, so
//     that the format's marks may pass over the lines whose received name names no record.
#pragma once

#include <concepts>
#include <string_view>

#include "check/safe_list.h"
#include "logscan/line_reader.h"

namespace kestrane::logscan {

template <class Format>
concept LogFormat = std::derived_from<Format, BlockObserver> &&
    requires(Format format, std::string_view line, bool cut) {
  { format.ExamineLine(line, cut) } -> std::same_as<std::string_view>;
  { format.TakeSender() } -> std::same_as<check::Sender>;
};

}  // namespace kestrane::logscan
