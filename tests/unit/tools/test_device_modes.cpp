/*
 * Checks how FailureText turns an exception into the message a user reads. Each case throws one
 * exception, TextOf catches it and passes it on, and the text is compared whole.
 */
#include "tools/device/device_modes.h"
#include "tools/device/message_error.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <system_error>

namespace portico::tools {
namespace {

// The exception is caught by reference to its base class, which keeps its real type for
// FailureText to tell apart. "nothing thrown" matches no expected text, so a case that fails to
// throw is noticed.
std::string TextOf(const std::function<void()>& Throw) {
  try {
    Throw();
  } catch (const std::exception& E) {
    return FailureText(E);
  }
  return "nothing thrown";
}

TEST(DeviceModes, FailuresReadAsPlainWords) {
  // The tool's own errors pass unchanged. System errors lose their context word, "thread" or
  // "connect", and their expected text comes from message() because the wording varies by
  // platform. Anything else, like the bare "stoul", is marked as unexpected.
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string expected;
  } cases[] = {
      {"the tool's own network error", [] { throw net::TNetError("connection refused by h:1"); },
       "connection refused by h:1"},
      {"the tool's own argument error", [] { throw TMessageError("unknown --form \"x\""); },
       "unknown --form \"x\""},
      {"out of memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"a standard system error",
       [] {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                 "thread");
       },
       "system error: " +
           std::make_error_code(std::errc::resource_unavailable_try_again).message()},
      {"a Boost system error",
       [] { throw boost::system::system_error(boost::asio::error::connection_refused, "connect"); },
       "system error: " +
           boost::system::error_code(boost::asio::error::connection_refused).message()},
      {"anything else says it was not expected", [] { throw std::out_of_range("stoul"); },
       "unexpected failure: stoul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextOf(c.fail), c.expected);
  }
}

}  // namespace
}  // namespace portico::tools
