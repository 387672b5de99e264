// The register's JSON documents: --quarantine --json lists the rows, --release and --purge
// with --json tell what they did. They share the run's document's frame ("schema",
// "version", "mode", "exit_code") and its "safe_list_line" object ({"number", "text"}).
//
// Every text member takes any bytes: the register's rows hold names and texts that a remote
// chose, and a byte that is not UTF-8 is written as U+FFFD, never an abort. These functions
// are pure (no file is looked at), so a fuzzer can give them anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/state_store.h"

namespace kestrane::quarantine {

// "schema" of every document: 2 the day a member changes its meaning.
inline constexpr int kRegisterJsonSchema = 1;

// A row as a document shows it: the row, and whether a file is at its current path.
struct ShownRow {
  platform::QuarantineRecord Row;
  bool Present = false;
};

// --quarantine --json: "schema", "version", "mode" ("quarantine"), "state_file", "files"
// (newest first).
[[nodiscard]] std::string ListDocument(const std::string& state_file,
                                       const std::vector<ShownRow>& rows);

// What a release or a purge did.
struct CommandReport {
  std::string Mode;  // "release" or "purge"
  std::string StateFile;
  std::optional<std::string> Name;            // the name a release was asked for
  std::optional<std::int32_t> OlderThanDays;  // a purge's days
  std::vector<ShownRow> Changed;              // the rows released or purged, as they are now
  std::vector<std::string> Refusals;          // each refusal, as standard error gave it
  std::vector<std::string> Messages;          // the console lines, in order
  int ExitCode = 0;
};

// --release --json, --purge --json: the frame, "state_file", "name" (a release) or
// "older_than_days" (a purge), "files" (what changed), "refused", "messages".
[[nodiscard]] std::string CommandDocument(const CommandReport& report);

}  // namespace kestrane::quarantine
