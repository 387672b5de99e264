// The scans' state that both formats share: what the format leaves of the sender of the file
// that a line named, by which the scan reports and keeps it, and the run's account of the
// log. Each format keeps the state of its own rules itself (FrontDoorLog::State,
// BinkdLog::State).
#pragma once

#include <cstdint>

#include "text/text.h"

namespace kestrane::logscan {

// Shared by both scans and the origin query. DateText and SysopText live for the whole run;
// a scan empties the others when it starts.
struct ScanState {
  Text<80> DateText;
  Text<35> SysopText;
  // The whole line as the reader delivered it. A line the reader had to cut still shows its
  // origin, but names no sender: its last word is not the line's last word.
  Line ConnectLine;
  bool ConnectLineCut = false;
  Text<80> OriginText;
  Text<80> TimeText;
  Text<80> SenderAddress;
  bool ListedVerdict = true;
  // --- The sender as the log wrote it, for --json ---
  // ConnectLine in the log's own letter case (ConnectLine holds it upper-cased).
  Line ConnectLineAsLogged;
  // The origin text whole (OriginText is cut at 80 characters and, from a FrontDoor log,
  // upper-cased), and the sender's first address whole, domain included.
  Line OriginAsLogged;
  Line SenderAsLogged;
  // --- The run's account of the log, for --json ---
  std::uint64_t LogBytesRead = 0;  // by every scan of the run together
  bool ExpressPass = false;        // the express scan read the log's tail
};

}  // namespace kestrane::logscan
