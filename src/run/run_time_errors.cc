/*
 * Turns a run-time error code into its fixed wording by searching a constant table from the top;
 * it keeps no state, so calls may come in any order.
 */
#include "run/run_time_errors.h"

namespace kestrane::run {
namespace {

struct CodeMessage {
  // Compared in full, unlike the exit code, which keeps only the low byte: 259 finds no row here,
  // though its exit code is 3.
  std::uint16_t Code;
  // Views a string literal, so the text handed out stays valid until the program ends.
  std::string_view Message;
};

// The search needs no order among the rows, but of two with the same code only the first would be
// found.
constexpr CodeMessage kMessages[] = {
    {1, "Invalid funtion number in DOS"},  // sic: the program's own spelling
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access was denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {17, "Cannot rename files across drives"},
    {100, "Unable to read disk"},
    {101, "Unable to write to disk"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
};

}  // namespace

std::string_view RunTimeErrorMessage(std::uint16_t code) {
  for (const CodeMessage& entry : kMessages) {
    if (entry.Code == code) {
      return entry.Message;
    }
  }
  // This view's data() is null, so callers must go by its length.
  return {};
}

}  // namespace kestrane::run
