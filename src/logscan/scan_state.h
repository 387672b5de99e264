// The scans' state that both formats share: what the format leaves of the sender of the file
// that a line named, by which the scan reports and keeps it, and the run's account of the
// log. Each format keeps the state of its own rules itself (FrontDoorLog::State,
// BinkdLog::State).
#pragma once

#include <cstdint>

#include "text/text.h"

namespace kestrane::logscan {

// Shared by both scans and the origin query; a scan empties the sender's texts when it
// starts.
struct ScanState {
  // --- The sender of the file that a line named last, as its format tells it ---
  Text<80> OriginText;
  Text<80> TimeText;
  Text<80> SenderAddress;
  bool ListedVerdict = true;
  // The origin text whole (OriginText is cut at 80 characters and, from a FrontDoor log,
  // upper-cased), and the sender's first address whole, domain included, for --json.
  Line OriginAsLogged;
  Line SenderAsLogged;
  // --- The run's account of the log, for --json ---
  std::uint64_t LogBytesRead = 0;  // by every scan of the run together
  bool ExpressPass = false;        // the express scan read the log's tail
};

}  // namespace kestrane::logscan
