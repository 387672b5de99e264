// The name test against its rule said plainly: every spelling of every record compared with
// the received name, one by one. Tables of a hub's size, names of every length about the
// eight bytes that the lookup's hash takes at a time, twins that differ only in case, names
// under a safe alias, and received names in any letter case, shorter, longer or one byte off.
#include "logscan/received_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check/inbound_scan.h"
#include "logscan/byte_search.h"

namespace kestrane::logscan {
namespace {

std::string UpperOf(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    c = Upper(c);
  }
  return upper;
}

// The records that `received` names, by the rule of received_names.h, one spelling at a time.
std::vector<std::size_t> PlainNamed(const check::InboundTable& table, std::string_view received) {
  struct Spelling {
    std::string text;
    std::size_t number;
  };
  std::vector<Spelling> alike;
  for (std::size_t number = 1; number <= table.Count(); ++number) {
    for (const std::string& name : {table.File(number).Name, table.File(number).HostName}) {
      if (!name.empty() && name.size() <= kLongestName && UpperOf(name) == UpperOf(received)) {
        alike.push_back({name, number});
      }
    }
  }
  std::vector<std::size_t> named;
  for (const Spelling& spelling : alike) {
    const bool twinned =
        std::any_of(alike.begin(), alike.end(),
                    [&spelling](const Spelling& other) { return other.text != spelling.text; });
    if (!twinned || spelling.text == received) {
      named.push_back(spelling.number);
    }
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

std::string RandomName(std::mt19937& random) {
  constexpr std::string_view kBytes = "abcdefxyzABCDEFXYZ0189._-~|\x80\xff";
  const std::size_t lengths[] = {1, 2, 7, 8, 9, 12, 15, 16, 17, 24, 31, 255, 256};
  std::string name(lengths[random() % std::size(lengths)], 'a');
  for (char& c : name) {
    c = kBytes[random() % kBytes.size()];
  }
  return name;
}

// The name in a random letter case.
std::string AnyCase(std::string name, std::mt19937& random) {
  for (char& c : name) {
    if (random() % 2 == 0 && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    } else if (random() % 2 == 0 && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return name;
}

TEST(ReceivedNames, NamesTheRecordsThatThePlainRuleNames) {
  std::mt19937 random(20260103);
  for (const std::size_t records :
       {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{2000}}) {
    SCOPED_TRACE(std::to_string(records) + " records");
    check::InboundTable table;
    for (std::size_t i = 0; i < records; ++i) {
      check::InboundFile file;
      // Now and then a twin in letter case or the same name under another mask.
      file.Name = i > 0 && random() % 8 == 0 ? AnyCase(table.Files[random() % i].Name, random)
                                             : RandomName(random);
      if (random() % 10 == 0) {
        file.HostName = RandomName(random);  // shown under a safe alias
      }
      table.Files.push_back(file);
    }
    ReceivedNames names(table);
    std::vector<std::string> asked = {"", std::string(300, 'a')};
    // The names of up to 200 records, each asked in five ways.
    for (std::size_t i = 0; i < std::min<std::size_t>(records, 200); ++i) {
      const check::InboundFile& file = table.Files[random() % records];
      for (const std::string& name : {file.Name, file.HostName}) {
        asked.push_back(name);
        asked.push_back(AnyCase(name, random));
        asked.push_back(name + "x");
        if (!name.empty()) {
          asked.push_back(name.substr(1));
          std::string off = name;
          off[random() % off.size()] ^= 1;
          asked.push_back(off);
        }
      }
    }
    for (int i = 0; i < 200; ++i) {
      asked.push_back(RandomName(random));
    }
    for (const std::string& received : asked) {
      SCOPED_TRACE(received);
      const std::vector<std::size_t> plain = PlainNamed(table, received);
      EXPECT_EQ(names.Named(received), plain);
      EXPECT_EQ(names.NamesAny(received), !plain.empty());
    }
  }
}

}  // namespace
}  // namespace kestrane::logscan
