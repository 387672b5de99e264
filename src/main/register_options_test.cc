// The quarantine register's options: --quarantine, --release NAME, --purge --older-than DAYS.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/options.h"
#include "support/lines.h"

namespace kestrane::main {
namespace {

using testing::JoinedWords;

// The three commands are --quarantine, --release and --purge. The number of days may come before
// or after --purge, and --json or a /C word may go along with --quarantine.
TEST(ParseCommandLine, TakesTheRegisterCommands) {
  struct Case {
    std::vector<std::string> arguments;
    bool quarantine;
    std::optional<std::string> release;
    bool purge;
    // Optional, because 0 is a valid number of days: "--older-than=0" must give 0, which differs
    // from the option not being there.
    std::optional<std::int32_t> days;
    bool json;
    std::vector<std::string> dos_arguments;
  };
  const Case kCases[] = {
      {{"--quarantine"}, true, {}, false, {}, false, {}},
      {{"--quarantine", "--json"}, true, {}, false, {}, true, {}},
      {{"--quarantine", "/Cother.cfg"}, true, {}, false, {}, false, {"/Cother.cfg"}},
      {{"--release", "a~1.pkt"}, false, "a~1.pkt", false, {}, false, {}},
      {{"--release=0001ABCD.MO1"}, false, "0001ABCD.MO1", false, {}, false, {}},
      {{"--purge", "--older-than", "30"}, false, {}, true, 30, false, {}},
      {{"--older-than=0", "--purge"}, false, {}, true, 0, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Parsed.Quarantine, c.quarantine);
    // The name is compared exactly as typed, in either letter case. In the rows without --release
    // both sides must be empty.
    EXPECT_EQ(parsed.Parsed.Release, c.release);
    EXPECT_EQ(parsed.Parsed.Purge, c.purge);
    EXPECT_EQ(parsed.Parsed.OlderThanDays, c.days);
    EXPECT_EQ(parsed.Parsed.Json, c.json);
    EXPECT_EQ(parsed.Parsed.DosArguments, c.dos_arguments);
    EXPECT_TRUE(IsRegisterCommand(parsed.Parsed));
  }
  // The other side of the check above: --json alone makes no register command, although it may go
  // with one, as in the second row.
  EXPECT_FALSE(IsRegisterCommand(ParseCommandLine({"--json"}).Parsed));
}

// --purge and --older-than each need the other, so either one alone is refused with its own
// message. "-1" is read as the value of --older-than and not as an unknown option, then refused as
// no number of days; a second --older-than gets that same text. Where a line has two mistakes the
// row fixes which is told: with "--older-than=many" and "--json=1" it is --json, even though it
// comes later.
TEST(ParseCommandLine, RefusesARegisterCommandThatIsNotWhole) {
  struct Case {
    std::vector<std::string> arguments;
    // The whole message, prefix and help hint included, so a change of wording in the parser needs
    // a change here.
    std::string error;
  };
  const Case kCases[] = {
      {{"--release"}, "kestrane: option --release needs one file name (see kestrane --help)"},
      {{"--release="}, "kestrane: option --release needs one file name (see kestrane --help)"},
      {{"--release", "a", "--release", "b"},
       "kestrane: option --release needs one file name (see kestrane --help)"},
      // CLI11 takes the word after --config as its value, and then runs out at --release.
      {{"--config", "a", "--config", "b", "--release"},
       "kestrane: option --release needs one file name (see kestrane --help)"},
      {{"--release", "a", "--config"},
       "kestrane: option --config needs one file name (see kestrane --help)"},
      {{"--purge"}, "kestrane: option --purge needs --older-than DAYS (see kestrane --help)"},
      {{"--older-than", "3"},
       "kestrane: option --older-than goes with --purge (see kestrane --help)"},
      {{"--purge", "--older-than", "-1"},
       "kestrane: option --older-than needs a number of days (see kestrane --help)"},
      {{"--purge", "--older-than", "many"},
       "kestrane: option --older-than needs a number of days (see kestrane --help)"},
      {{"--purge", "--older-than", "3", "--older-than", "4"},
       "kestrane: option --older-than needs a number of days (see kestrane --help)"},
      // --older-than takes a value: the flag given one is to blame.
      {{"--older-than=many", "--json=1"},
       "kestrane: option --json takes no value (see kestrane --help)"},
      {{"--quarantine", "--release", "A.PKT"},
       "kestrane: --quarantine, --release and --purge go one at a time (see kestrane --help)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    // Only Error counts for a refused line; the parsed fields are left unchecked.
    EXPECT_EQ(ParseCommandLine(c.arguments).Error, c.error);
  }
}

}  // namespace
}  // namespace kestrane::main
