/*
 * Checks the report line and the process end for an exception that nothing caught. Captured
 * exceptions go through InternalErrorLine and are compared whole, line end included. Two death
 * tests then install the terminate handler in a child process and expect exit code 70 with that
 * one line on standard error.
 */
#include "platform/internal_error.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace kestrane::platform {
namespace {

// Turns a throw into a pointer that a table row can hold; a thrower that returns normally gives
// null.
std::exception_ptr Thrown(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(InternalErrorLine, SaysWhatBrokeOnOneLine) {
  struct Case {
    std::string what;
    std::exception_ptr error;
    std::string line;
  };
  // In the control character row LF, CR, ESC and DEL become one "?" each, while "[2J" after the
  // ESC is printable and stays.
  const Case kCases[] = {
      {"a library's refusal", Thrown([] { throw std::runtime_error("type must be string"); }),
       "kestrane: internal error: type must be string\n"},
      {"no memory", Thrown([] { throw std::bad_alloc(); }),
       "kestrane: internal error: std::bad_alloc\n"},
      {"control characters", Thrown([] { throw std::logic_error("a\nb\rc\x1b[2Jd\x7f"); }),
       "kestrane: internal error: a?b?c?[2Jd?\n"},
      {"no std::exception", Thrown([] { throw 42; }),
       "kestrane: internal error: unknown exception\n"},
      {"none", nullptr, "kestrane: internal error: no exception\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InternalErrorLine(c.error), c.line);
  }
}

// Where no exception may pass, the C++ run time calls std::terminate, which by default
// aborts: the handler must end the process with its line and 70 instead.
void ThrowThroughNoexcept(const std::function<void()>& thrower) noexcept {
  thrower();
}

TEST(EndTerminateAsInternalError, EndsWithSeventyAndTheLineInsteadOfAnAbort) {
  // This style runs each death test in a freshly started copy of the test program. The handler is
  // installed inside the statement, so the parent keeps its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EndTerminateAsInternalError();
        ThrowThroughNoexcept([] { throw std::runtime_error("thrown where none may pass"); });
      },
      ::testing::ExitedWithCode(kInternalErrorExitCode),
      "^kestrane: internal error: thrown where none may pass\n$");
  // With no exception in flight the handler has a null pointer to report.
  EXPECT_EXIT(
      {
        EndTerminateAsInternalError();
        std::terminate();
      },
      ::testing::ExitedWithCode(kInternalErrorExitCode),
      "^kestrane: internal error: no exception\n$");
}

}  // namespace
}  // namespace kestrane::platform
