// The JSON documents with any bytes in every text member: the run's document (--json) and
// the register's (--quarantine, --release and --purge with --json). A file name, a log's
// system name, a setting or a register row can hold any byte a remote or a file system gives,
// and no byte may end the run in an abort. Every document is one JSON text that a strict
// parser reads (so its bytes are UTF-8), it ends with a line feed, it holds every record,
// and a text that is plain ASCII comes back as it went in.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "check/safe_list.h"
#include "fuzz/fuzz_check.h"
#include "logscan/scan_state.h"
#include "main/configuration_check.h"
#include "main/run_account.h"
#include "platform/state_store.h"
#include "quarantine/register_json.h"
#include "run/settings.h"

namespace kestrane::fuzz {
namespace {

using nlohmann::json;

// A text of the input: a length byte, then that many bytes.
std::string Field(Input& input) {
  return std::string(input.Take(input.Byte()));
}

// Up to 7 of something, by one byte.
std::size_t Few(Input& input) {
  return input.Byte() % 8;
}

bool Ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

// The document as a strict parser reads it: invalid UTF-8 or a broken structure throws,
// and the rule fails.
json Parsed(const std::string& document) {
  FUZZ_REQUIRE(document.ends_with("}\n"));
  json parsed;
  try {
    parsed = json::parse(document);
  } catch (const json::exception&) {
    FUZZ_REQUIRE(false);
  }
  FUZZ_REQUIRE(parsed.is_object());
  return parsed;
}

// The member holds the text when the text is plain ASCII (others show U+FFFD where they
// are no UTF-8); an empty text may be null.
void RequireText(const json& member, std::string_view text) {
  if (member.is_null()) {
    FUZZ_REQUIRE(text.empty());
    return;
  }
  FUZZ_REQUIRE(member.is_string());
  if (Ascii(text)) {
    FUZZ_REQUIRE(member.get<std::string>() == text);
  }
}

void RunDocument(Input& input) {
  main::RunAccount account;
  account.Mode = Field(input);
  account.ConfigRead = (input.Byte() & 1) != 0;
  account.ConfigHostPath = Field(input);
  account.LogFormatMismatch = (input.Byte() & 1) != 0;
  run::Settings settings;
  settings.ConfigFileName = Field(input);
  settings.LogFile = Field(input);
  run::SafeListLines lines;
  for (std::size_t n = Few(input); n > 0; --n) {
    lines.emplace_back(Field(input));
    account.SafeListLineNumbers.push_back(input.Word());
  }
  check::SafeList safe_list;
  for (std::size_t n = Few(input); n > 0; --n) {
    check::SafeListEntry entry;
    entry.Mask = Field(input);
    entry.ListLine = input.Byte() % 10;  // now and then past the lines
    safe_list.Entries.push_back(entry);
  }
  check::InboundTable table;
  for (std::size_t n = Few(input); n > 0; --n) {
    check::InboundFile file;
    file.Name = Field(input);
    file.EntryIndex = input.Byte() % 10;  // now and then past the entries
    const std::uint8_t flags = input.Byte();
    file.NamedInLog = (flags & 1) != 0;
    file.Verified = (flags & 2) != 0;
    file.Action = static_cast<check::Disposal>((flags >> 2) % 5);
    file.Origin = Field(input);
    file.Time = Field(input);
    file.Sender = Field(input);
    file.OriginAsLogged = Field(input);
    file.SenderAsLogged = Field(input);
    file.Target = Field(input);
    file.Report = Field(input);
    table.Files.push_back(file);
    account.HostPaths.push_back(Field(input));
  }
  for (std::size_t n = Few(input); n > 0; --n) {
    account.Messages.push_back(Field(input));
  }
  for (std::size_t n = Few(input); n > 0; --n) {
    main::Finding finding;
    finding.File = Field(input);
    finding.Text = Field(input);
    if ((input.Byte() & 1) != 0) {
      finding.Line = input.Word();
    }
    account.Findings.push_back(finding);
  }
  logscan::ScanState state;
  state.LogBytesRead = input.Word();
  const int exit_code = input.Byte();

  const json document =
      Parsed(main::JsonDocument(account, settings, lines, safe_list, table, state, exit_code));
  FUZZ_REQUIRE(document["schema"] == main::kJsonSchema);
  FUZZ_REQUIRE(document["exit_code"] == exit_code);
  FUZZ_REQUIRE(document["files"].size() == table.Count());
  FUZZ_REQUIRE(document["messages"].size() == account.Messages.size());
  for (std::size_t i = 0; i < table.Count(); ++i) {
    const check::InboundFile& file = table.Files[i];
    const json& shown = document["files"][i];
    RequireText(shown["name"], file.Name);
    RequireText(shown["host_path"], account.HostPaths[i]);
    RequireText(shown["target"], file.Target);
    if (file.NamedInLog) {
      RequireText(shown["sender"], file.SenderAsLogged);
      RequireText(shown["origin"], file.OriginAsLogged);
    } else {
      FUZZ_REQUIRE(shown["sender"].is_null() && shown["origin"].is_null());
    }
    const json& line = shown["safe_list_line"];
    FUZZ_REQUIRE(line.is_null() || (line["number"].is_number() && line["text"].is_string()));
  }
  for (std::size_t i = 0; i < account.Messages.size(); ++i) {
    RequireText(document["messages"][i], account.Messages[i]);
  }
}

std::vector<quarantine::ShownRow> Rows(Input& input) {
  std::vector<quarantine::ShownRow> rows;
  for (std::size_t n = Few(input); n > 0; --n) {
    quarantine::ShownRow shown;
    platform::QuarantineRecord& row = shown.Row;
    row.Id = input.Word();
    for (std::string* text :
         {&row.Time, &row.InboundPath, &row.CurrentPath, &row.Outcome, &row.Mask, &row.SafeListLine,
          &row.Reason, &row.Senders, &row.Origin, &row.Session, &row.ReportFile, &row.Sha256,
          &row.ReleasedTime, &row.PurgedTime}) {
      *text = Field(input);
    }
    row.SafeListNumber = input.Word();
    row.Size = input.Word();
    shown.Present = (input.Byte() & 1) != 0;
    rows.push_back(shown);
  }
  return rows;
}

void RegisterDocuments(Input& input) {
  const std::string state_file = Field(input);
  const std::vector<quarantine::ShownRow> listed = Rows(input);
  const json list = Parsed(quarantine::ListDocument(state_file, listed));
  FUZZ_REQUIRE(list["files"].size() == listed.size());
  RequireText(list["state_file"], state_file);

  quarantine::CommandReport report;
  report.Mode = (input.Byte() & 1) != 0 ? "release" : "purge";
  report.StateFile = Field(input);
  if ((input.Byte() & 1) != 0) {
    report.Name = Field(input);
  } else {
    report.OlderThanDays = static_cast<std::int32_t>(input.Word());
  }
  report.Changed = Rows(input);
  for (std::size_t n = Few(input); n > 0; --n) {
    report.Refusals.push_back(Field(input));
  }
  for (std::size_t n = Few(input); n > 0; --n) {
    report.Messages.push_back(Field(input));
  }
  report.ExitCode = input.Byte();
  const json command = Parsed(quarantine::CommandDocument(report));
  FUZZ_REQUIRE(command["files"].size() == report.Changed.size());
  FUZZ_REQUIRE(command["exit_code"] == report.ExitCode);
}

}  // namespace
}  // namespace kestrane::fuzz

// Input: the run's document's fields, then the register's, each text a length byte and its
// bytes; past the input's end every value is 0 and every text empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrane::fuzz::Input input(data, size);
  kestrane::fuzz::RunDocument(input);
  kestrane::fuzz::RegisterDocuments(input);
  return 0;
}
