// The words for the codes of the run-time errors, as the termination report writes them
// after "DOS ERROR: ", "I/O ERROR: " and the rest, and as the lines that tell of an error
// the run went on after (a report not stored) quote them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::run {

// "Path not found" for 3, "Unable to write to disk" for 101 ...; empty for a code that has
// no words of its own (7 to 11, 13, 14, 16, and every code no table holds).
[[nodiscard]] std::string_view RunTimeErrorMessage(std::uint16_t code);

}  // namespace kestrane::run
