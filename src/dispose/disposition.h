// The disposition pass: every unverified file with an origin (or every unverified file, with
// MOVE_UNLISTED) is moved into BAD_DIR, by the external move program when one is configured
// and found, else by the internal move; a report for the sysop follows each move attempt.
// Each inbound file is moved at most once, however many records name it.
#pragma once

#include "check/inbound_scan.h"
#include "platform/dos.h"
#include "report/activity_log.h"
#include "text/console.h"
#include "text/settings.h"

namespace kestrane::dispose {

// What the pass reads and writes for the whole run.
struct Disposition {
  platform::Dos& dos;
  Console& console;
  Settings& settings;  // the external move empties ExternMove when its program is missing
  report::ActivityLog& activity;
  bool MoveFailed = false;  // set by the first in-place rename, never cleared
};

void DisposeUnverified(Disposition& disposition, const check::InboundTable& table);

}  // namespace kestrane::dispose
