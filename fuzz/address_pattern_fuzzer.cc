// The address patterns of the safe list, with any pattern and any address text: the parser
// agrees with a plain model of the written forms, a parsed pattern reads back the same from
// its own text, every address is one of the patterns it stands for, and a safe-list line
// with the pattern lists an address exactly when the pattern matches it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "check/safe_list.h"
#include "fuzz/fuzz_check.h"
#include "text/text_ops.h"

namespace kestrane::fuzz {
namespace {

using check::NodePattern;

// The forms by their rules: "*", "Z:*", "Z:N/F" or "Z:N/F.P", each part a number or a star,
// then "@domain" of anything but "@" and a blank. Numbers are checked for 16 bits apart.
const std::regex kPatternForm(R"(^(\*|(\d+|\*):(\*|(\d+|\*)/(\d+|\*)(\.(\d+|\*))?))(@[^@ ]+)?$)");
const std::regex kAddressForm(R"(^(\d+):(\d+)/(\d+)(\.(\d+))?(@[^@ ]+)?$)");

bool PartsFit(const std::smatch& match) {
  for (std::size_t i = 1; i < match.size(); ++i) {
    const std::string part = match[i].str();
    if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos &&
        (part.size() > 5 || std::stoul(part) > 65535)) {
      return false;
    }
  }
  return true;
}

bool ModelIsPattern(const std::string& text) {
  std::smatch match;
  return std::regex_match(text, match, kPatternForm) && PartsFit(match);
}

bool ModelIsAddress(const std::string& text) {
  std::smatch match;
  return std::regex_match(text, match, kAddressForm) && PartsFit(match);
}

std::string PartText(const std::optional<std::uint16_t>& part) {
  return part ? std::to_string(*part) : "*";
}

// The pattern written out whole, every part in place.
std::string Written(const NodePattern& pattern) {
  std::string text = PartText(pattern.Zone) + ":" + PartText(pattern.Net) + "/" +
                     PartText(pattern.Node) + "." + PartText(pattern.Point);
  if (!pattern.Domain.empty()) {
    text += "@" + pattern.Domain;
  }
  return text;
}

bool Same(const NodePattern& a, const NodePattern& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point &&
         a.Domain == b.Domain;
}

void CheckPattern(const std::string& text) {
  const std::optional<NodePattern> pattern = check::ParseNodePattern(text);
  FUZZ_REQUIRE(pattern.has_value() == ModelIsPattern(text));
  if (!pattern) {
    return;
  }
  FUZZ_REQUIRE(pattern->Domain == text::UpcaseText(pattern->Domain).str());
  const std::optional<NodePattern> again = check::ParseNodePattern(Written(*pattern));
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(Same(*again, *pattern));
}

void CheckAddress(const std::string& text) {
  const std::optional<NodePattern> address = check::ParseAddress(text);
  FUZZ_REQUIRE(address.has_value() == ModelIsAddress(text));
  if (!address) {
    return;
  }
  FUZZ_REQUIRE(address->Zone && address->Net && address->Node && address->Point);
  // An address is a pattern of itself, and everyone's.
  const std::optional<NodePattern> itself = check::ParseNodePattern(text);
  FUZZ_REQUIRE(itself.has_value());
  FUZZ_REQUIRE(check::Matches(*itself, *address));
  FUZZ_REQUIRE(check::Matches(NodePattern{}, *address));
}

void CheckMatch(const std::string& pattern_text, const std::string& address_text) {
  const std::optional<NodePattern> pattern = check::ParseNodePattern(pattern_text);
  const std::optional<NodePattern> address = check::ParseAddress(address_text);
  if (!pattern || !address) {
    return;
  }
  const bool matches = check::Matches(*pattern, *address);
  if (matches && !pattern->Domain.empty()) {
    FUZZ_REQUIRE(pattern->Domain == address->Domain);
  }
  // On a safe-list line, whose node keeps 20 characters, the pattern lists what it matches.
  if (pattern_text.size() <= 20 && pattern_text.find('\t') == std::string::npos) {
    run::SafeListLines lines;
    lines.emplace_back("*.PKT " + pattern_text);
    check::SafeList safe_list;
    check::BuildSafeList(lines, safe_list);
    const check::Sender sender{{address_text}, false};
    FUZZ_REQUIRE(check::IsListed(safe_list, 1, sender) == matches);
  }
}

}  // namespace
}  // namespace kestrane::fuzz

// Input: the pattern, a LF, then the address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  const std::string pattern(input.substr(0, lf));
  const std::string address(lf == std::string_view::npos ? std::string_view()
                                                         : input.substr(lf + 1));
  CheckPattern(pattern);
  CheckAddress(address);
  CheckMatch(pattern, address);
  return 0;
}
