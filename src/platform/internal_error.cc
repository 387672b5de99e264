/*
 * Reports an uncaught exception as one line on standard error and ends the process with a fixed
 * exit code, once the terminate handler is installed.
 */
#include "platform/internal_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace kestrane::platform {

namespace {

std::string WhatOf(const std::exception_ptr& error) {
  // std::terminate can run with no exception in flight, and rethrowing a null pointer is
  // undefined.
  if (!error) {
    return "no exception";
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown exception";
  }
}

[[noreturn]] void EndTerminate() noexcept {
  std::string line;
  try {
    line = InternalErrorLine(std::current_exception());
  } catch (...) {
    line = "kestrane: internal error\n";  // not even memory for the line's text
  }
  std::string_view rest = line;
  // A write may take only part of the line; an interrupted one is retried, any other failure gives
  // up.
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Skips atexit handlers and static destructors.
  std::_Exit(kInternalErrorExitCode);
}

}  // namespace

std::string InternalErrorLine(const std::exception_ptr& error) {
  std::string line = "kestrane: internal error: ";
  for (const char c : WhatOf(error)) {
    const auto byte = static_cast<unsigned char>(c);
    // Keeps the report on one line: "a\nb" becomes "a?b".
    line += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  line += '\n';
  return line;
}

void EndTerminateAsInternalError() {
  std::set_terminate(EndTerminate);
}

}  // namespace kestrane::platform
