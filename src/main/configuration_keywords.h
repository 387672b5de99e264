// The configuration's keywords, one row each: the keyword, the number of words its value
// takes, the field of run::Settings it sets and the place it names, if any. The reader applies
// a line by its keyword's row, the check knows the keywords and their values by it (and its
// nearest-keyword hint breaks a tie by the rows' order, which is the order the reader has
// always tested them in), and the driver finds in it the places a run cannot do without. A new
// keyword is one row here and its field in run::Settings.
//
// A word that is no row's keyword (a misspelling, a keyword joined to its value by a tab, a
// comment's ";") finds no row, and its line has no effect.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "run/settings.h"
#include "text/text.h"

namespace kestrane::main {

// --- What a keyword's value sets ---------------------------------------------------------

// The value's words as written: the paths and the mover's command keep their letter case,
// since the host tells "fd.log" from "FD.LOG".
struct AsWritten {
  Text<255> run::Settings::*Field;
};
// The value's words in upper case.
struct InUpperCase {
  Text<80> run::Settings::*Field;
};
// A number as the reader reads one: 16 bits, 0 for what is no number.
struct Number {
  std::int16_t run::Settings::*Field;
};
// No value: the keyword alone sets the flag to Value.
struct Flag {
  bool run::Settings::*Field;
  bool Value = true;
};
// EXPRESS: ExpressMode, and ExpressTailBytes from the value, never below the smallest tail.
struct ExpressTail {};
// LOG_FORMAT: LogFormatValue as written, and the LogFormat it names.
struct LogFormatName {};
// JOURNAL_DAYS: JournalDays from a whole number of days (JournalDaysOf), else the default.
struct JournalDaysCount {};
// SAFELIST: every line after it belongs to the safe list.
struct SafeListFollows {};

using KeywordEffect = std::variant<AsWritten, InUpperCase, Number, Flag, ExpressTail, LogFormatName,
                                   JournalDaysCount, SafeListFollows>;

// The places that a keyword names: the inbound directory, the quarantine, the mailer's log,
// the netmail directory, the external mover's program (the first word of its command) and
// the register's database.
enum class Place : std::uint8_t { None, Inbound, Quarantine, Log, Netmail, Mover, Register };

// Every place, in the order that a run and the check name them: a run that finds several
// needed places empty names the first of them.
inline constexpr Place kPlaces[] = {Place::Inbound, Place::Quarantine, Place::Log,
                                    Place::Netmail, Place::Mover,      Place::Register};

struct Keyword {
  std::string_view Name;
  // The words after the keyword that make its value; the words after those are never read.
  std::uint8_t ValueWords = 0;
  KeywordEffect Sets;
  Place Names = Place::None;
};

inline constexpr Keyword kKeywords[] = {
    {"INBOUND", 1, AsWritten{&run::Settings::InboundDir}, Place::Inbound},
    {"NETMESSAGE", 0, Flag{&run::Settings::NetMessage}},
    {"MOVE_UNLISTED", 0, Flag{&run::Settings::MoveUnlisted}},
    {"SYSOP", 2, InUpperCase{&run::Settings::SysopName}},
    {"EXTERNMOVE", 3, AsWritten{&run::Settings::ExternMove}, Place::Mover},
    {"NET", 1, Number{&run::Settings::OwnNet}},
    {"NODE", 1, Number{&run::Settings::OwnNode}},
    {"NETPATH", 1, AsWritten{&run::Settings::NetPath}, Place::Netmail},
    {"LOGFILE", 1, AsWritten{&run::Settings::LogFile}, Place::Log},
    {"BAD_DIR", 1, AsWritten{&run::Settings::BadDir}, Place::Quarantine},
    {"USE_EMS", 0, Flag{&run::Settings::UseEms}},
    {"NO_SWAP", 0, Flag{&run::Settings::UseSwap, false}},
    {"EXPRESS", 1, ExpressTail{}},
    {"STATE_FILE", 1, AsWritten{&run::Settings::StateFile}, Place::Register},
    {"JOURNAL_DAYS", 1, JournalDaysCount{}},
    {"LOG_FORMAT", 1, LogFormatName{}},
    {"SAFELIST", 0, SafeListFollows{}},
};

// The row of a keyword (an upper-case word); none for a word that is no keyword.
[[nodiscard]] constexpr const Keyword* FindKeyword(std::string_view word) {
  for (const Keyword& keyword : kKeywords) {
    if (keyword.Name == word) {
      return &keyword;
    }
  }
  return nullptr;
}

// The row of a keyword that the program itself names; a name that is no keyword does not
// compile. It looks the row up itself, without FindKeyword's pointer: the undefined
// behaviour sanitizer checks a pointer for null at run time, which no constant evaluation
// can do, and g++ then refuses the call.
consteval const Keyword& KeywordNamed(std::string_view name) {
  for (const Keyword& keyword : kKeywords) {
    if (keyword.Name == name) {
      return keyword;
    }
  }
  throw "no such keyword";
}

// The row of the keyword that names the place.
[[nodiscard]] constexpr const Keyword& KeywordOf(Place place) {
  for (const Keyword& keyword : kKeywords) {
    if (keyword.Names == place) {
      return keyword;
    }
  }
  return kKeywords[0];  // never: every place has its row (checked below)
}

// A place's value as written, from its keyword's field.
[[nodiscard]] constexpr const Text<255>& PlaceValue(Place place, const run::Settings& settings) {
  return settings.*std::get<AsWritten>(KeywordOf(place).Sets).Field;
}

// Whether a run needs the place named: the inbound, the quarantine and the log always, the
// netmail directory when reports are written; an empty mover or register means none is used.
[[nodiscard]] constexpr bool Needed(Place place, const run::Settings& settings) {
  switch (place) {
    case Place::Inbound:
    case Place::Quarantine:
    case Place::Log:
      return true;
    case Place::Netmail:
      return settings.NetMessage;
    case Place::None:
    case Place::Mover:
    case Place::Register:
      return false;
  }
  return false;
}

namespace keyword_table {

// Every place is named by exactly one keyword, whose value is kept as written.
consteval bool EveryPlaceHasOneRow() {
  for (const Place place : kPlaces) {
    int rows = 0;
    for (const Keyword& keyword : kKeywords) {
      if (keyword.Names == place) {
        ++rows;
        if (!std::holds_alternative<AsWritten>(keyword.Sets)) {
          return false;
        }
      }
    }
    if (rows != 1) {
      return false;
    }
  }
  return true;
}

consteval bool NoKeywordTwice() {
  for (const Keyword& keyword : kKeywords) {
    if (FindKeyword(keyword.Name) != &keyword) {
      return false;
    }
  }
  return true;
}

static_assert(EveryPlaceHasOneRow());
static_assert(NoKeywordTwice());

}  // namespace keyword_table

}  // namespace kestrane::main
