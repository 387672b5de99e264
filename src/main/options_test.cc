/*
 * Checks the command-line parser by its results alone. The tests give ParseCommandLine a list of
 * words without the program's name, then compare the parsed fields or the exact text of Error,
 * where an empty Error means that the command line was taken. Most cases stand in tables, so a new
 * rule is usually one more row. The last test reads the usage lines instead and looks in them for
 * the options' names. No state passes from one test to another.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lines.h"

namespace kestrane::main {
namespace {

using testing::JoinedWords;

// Options are read only up to the first word that is not one. "/?" asks for help before that
// point, even after --json, but in {"/cfile", "/?"} it comes too late: help stays false and both
// words are handed on. Short options may share a dash, so "-hV" sets help and version.
TEST(ParseCommandLine, SetsWhatTheOptionsAskFor) {
  struct Case {
    std::vector<std::string> arguments;
    // The rows fill these five by position, in this order. Two values swapped in a row would still
    // compile, so count them when adding one.
    bool help, version, dry_run, json, summary;
    // The first word that is no option and all words after it, unchanged. {"--summary",
    // "0001abcd.mo1", "--x"} leaves two words here, and "--x" raises no error although it would be
    // refused in front.
    std::vector<std::string> dos_arguments;
  };
  const Case kCases[] = {
      {{}, false, false, false, false, false, {}},
      {{"--help"}, true, false, false, false, false, {}},
      {{"-h"}, true, false, false, false, false, {}},
      {{"/?"}, true, false, false, false, false, {}},
      {{"--json", "/?"}, true, false, false, true, false, {}},
      {{"--version"}, false, true, false, false, false, {}},
      {{"-V"}, false, true, false, false, false, {}},
      {{"-hV"}, true, true, false, false, false, {}},
      {{"--dry-run", "--json", "--summary"}, false, false, true, true, true, {}},
      // The DOS-style argument keeps its meaning, and what follows it is left alone.
      {{"/Cmy.cfg"}, false, false, false, false, false, {"/Cmy.cfg"}},
      {{"--summary", "0001abcd.mo1", "--x"},
       false,
       false,
       false,
       false,
       true,
       {"0001abcd.mo1", "--x"}},
      {{"NAME", "--help"}, false, false, false, false, false, {"NAME", "--help"}},
      {{"/cfile", "/?"}, false, false, false, false, false, {"/cfile", "/?"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Parsed.Help, c.help);
    EXPECT_EQ(parsed.Parsed.Version, c.version);
    EXPECT_EQ(parsed.Parsed.DryRun, c.dry_run);
    EXPECT_EQ(parsed.Parsed.Json, c.json);
    EXPECT_EQ(parsed.Parsed.Summary, c.summary);
    // Holds for the "/Cmy.cfg" row too: the parser does not turn the /C form into ConfigFile but
    // leaves it among the DOS arguments.
    EXPECT_FALSE(parsed.Parsed.ConfigFile.has_value());
    EXPECT_EQ(parsed.Parsed.DosArguments, c.dos_arguments);
  }
}

// The value may be the next word or follow an equals sign, and its letter case and slashes stay as
// given. The last row is taken because NAME comes before the /C; with /C as the first DOS word the
// same line is refused, as the next test shows.
TEST(ParseCommandLine, TakesTheConfigFileInBothFormsAsWritten) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> dos_arguments;
  };
  const Case kCases[] = {
      {{"--config", "/etc/kestrane/Kestrane.cfg"}, {}},
      {{"--config=/etc/kestrane/Kestrane.cfg"}, {}},
      {{"--config", "/etc/kestrane/Kestrane.cfg", "0001abcd.mo1"}, {"0001abcd.mo1"}},
      // After the DOS-style argument, a /C is only an ignored word.
      {{"--config", "/etc/kestrane/Kestrane.cfg", "NAME", "/Cother"}, {"NAME", "/Cother"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.Error, "");
    // An empty optional compares unequal to a text, so a file name that was not taken fails here
    // without being dereferenced.
    EXPECT_EQ(parsed.Parsed.ConfigFile, "/etc/kestrane/Kestrane.cfg");
    EXPECT_EQ(parsed.Parsed.DosArguments, c.dos_arguments);
  }
}

// The rows also fix which mistake is named when a line could be blamed in several ways. "-Vx"
// blames only -x, since -V is known; "--x=3" is reported without its value; "--conf" is not taken
// as short for --config, and "--HELP" is not --help. A repeated --config or --match gets the same
// text as one with no value.
TEST(ParseCommandLine, RefusesAWrongCommandLineWithOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Ends the message in every row. Being a std::string, it also lets a literal be joined to it
  // with +.
  const std::string see = " (see kestrane --help)";
  const Case kCases[] = {
      {{"--x"}, "kestrane: unknown option --x" + see},
      {{"--x=3"}, "kestrane: unknown option --x" + see},
      {{"--conf", "a"}, "kestrane: unknown option --conf" + see},
      {{"--json", "--HELP"}, "kestrane: unknown option --HELP" + see},
      {{"-x"}, "kestrane: unknown option -x" + see},
      {{"-Vx"}, "kestrane: unknown option -x" + see},
      {{"-"}, "kestrane: unknown option -" + see},
      {{"--"}, "kestrane: unknown option --" + see},
      // An unknown option also wins over --help: the command line is wrong as a whole.
      {{"--help", "--nothing"}, "kestrane: unknown option --nothing" + see},
      {{"--config"}, "kestrane: option --config needs one file name" + see},
      {{"--config="}, "kestrane: option --config needs one file name" + see},
      {{"--config", "--json"}, "kestrane: option --config needs one file name" + see},
      {{"--config", "-x"}, "kestrane: option --config needs one file name" + see},
      {{"--config", "a", "--config", "b"}, "kestrane: option --config needs one file name" + see},
      {{"--json=1"}, "kestrane: option --json takes no value" + see},
      {{"--match"}, "kestrane: option --match needs one address" + see},
      {{"--match", "1:2/3", "--match", "1:2/4"},
       "kestrane: option --match needs one address" + see},
      {{"--config", "a", "--config", "b", "--match", "1:2/3"},
       "kestrane: option --config needs one file name" + see},
      {{"--match", "1:2/3", "--config"}, "kestrane: option --config needs one file name" + see},
      {{"--match", "2:250/*"},
       "kestrane: option --match needs an address zone:net/node.point@domain, not 2:250/*" + see},
      {{"--match="}, "kestrane: option --match needs one address" + see},
      {{"--config", "a.cfg", "/Cb.cfg"},
       "kestrane: --config and /C both name the configuration file" + see},
      {{"--config=a.cfg", "/c"},
       "kestrane: --config and /C both name the configuration file" + see},
      {{"--claims"}, "kestrane: option --claims needs one file name" + see},
      {{"--claims="}, "kestrane: option --claims needs one file name" + see},
      {{"--claims", "--json"}, "kestrane: option --claims needs one file name" + see},
      // The file is all --claims reads: nothing else of a run goes with it.
      {{"--json", "--claims", "a.pkt"}, "kestrane: option --claims FILE goes alone" + see},
      {{"--claims", "a.pkt", "--config", "k.cfg"},
       "kestrane: option --claims FILE goes alone" + see},
      {{"--claims=a.pkt", "NAME"}, "kestrane: option --claims FILE goes alone" + see},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(JoinedWords(c.arguments));
    // Only the message is compared. What Parsed holds after a refusal is not fixed here, so
    // callers should look at Error first.
    EXPECT_EQ(ParseCommandLine(c.arguments).Error, c.error);
  }
}

TEST(ParseCommandLine, TakesTheAddressToMatch) {
  // A std::string rather than a const char*, because "--match=" + address below needs a string on
  // one side.
  for (const std::string address : {"2:250/11", "2:250/11.1@fidonet", "65535:0/0.0"}) {
    SCOPED_TRACE(address);
    // The first list names its type because the loop deduces the element type from it; the bare
    // braces after it have no type of their own.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--match", address},
                                                      {"--match=" + address},
                                                      {"--config", "k.cfg", "--match", address}}) {
      const ParsedCommandLine parsed = ParseCommandLine(arguments);
      EXPECT_EQ(parsed.Error, "");
      EXPECT_EQ(parsed.Parsed.Match, address);
    }
  }
}

TEST(ParseCommandLine, TakesTheFileWhoseClaimsToShow) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--claims", "0001abcd.pkt"}, {"--claims=0001abcd.pkt"}}) {
    SCOPED_TRACE(JoinedWords(arguments));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Parsed.Claims, "0001abcd.pkt");
    // The file name must be used up as the option's value. It has no leading dash, so a --claims
    // that did not take it would leave it here as a DOS argument.
    EXPECT_TRUE(parsed.Parsed.DosArguments.empty());
  }
}

TEST(UsageLines, BeginWithTheUsageAndNameEveryOption) {
  const std::vector<std::string> lines = UsageLines();
  // ASSERT and not EXPECT: front() below must not be called on an empty list.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Usage: kestrane [OPTIONS] [/Cfile | NAME]");
  const std::string text = JoinedWords(lines);
  for (const char* option : {"--help", "--version", "--config FILE", "--dry-run", "--json",
                             "--summary", "--match ADDRESS", "--claims FILE", "/?"}) {
    SCOPED_TRACE(option);
    // A plain substring search, which shows that the option is mentioned together with its value's
    // name, but not where or in what order.
    EXPECT_NE(text.find(option), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrane::main
