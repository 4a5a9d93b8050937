/*
 * Compares the texts of a device client with fixed expectations: endpoints, durations, failure
 * messages and the progress line. These cases call plain functions with values, so no connection
 * is opened and an error code stands for each network event. The progress bar is the one object
 * that keeps state between calls, and its test therefore checks the whole sequence written to a
 * string stream.
 */
#include "tools/device/net/net_support.h"
#include "tools/device/net/progress_bar.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>

namespace portico::tools::net {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

// An IPv6 address contains colons itself, so without brackets "::1" with port 80 would read as
// ::1:80 and the port could not be told apart. A service name such as "http" is kept as the port.
TEST(EndpointText, BracketsIpv6Literals) {
  EXPECT_EQ(EndpointText({"127.0.0.1", "5000"}), "127.0.0.1:5000");
  EXPECT_EQ(EndpointText({"::1", "80"}), "[::1]:80");
  EXPECT_EQ(EndpointText({"door.example", "http"}), "door.example:http");
}

// Trailing zeros go but significant ones stay: 2000 ms is "2 s", 1250 ms is "1.25 s", and 1001 ms
// keeps all three decimals.
TEST(SecondsText, ShowsOnlyTheDigitsThatMatter) {
  struct Case {
    std::chrono::milliseconds duration;
    const char* expected;
  } cases[] = {
      {300ms, "0.3 s"}, {2s, "2 s"}, {1250ms, "1.25 s"}, {10ms, "0.01 s"}, {1001ms, "1.001 s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(SecondsText(c.duration), c.expected);
  }
}

// The step and reply_started choose the wording, not the error code alone. The same time-out reads
// "cannot connect" while connecting, "no reply" while receiving with nothing read, and "incomplete
// reply" once reading has begun.
TEST(DescribeFailure, NamesTheStepAndTheCause) {
  const TEndpoint Door{"10.0.0.7", "8080"};
  struct Case {
    const char* name;
    TNetStep step;
    boost::system::error_code ec;
    bool reply_started;
    std::string expected;  // the beginning of the message
  } cases[] = {
      {"refused", TNetStep::nsConnect, asio::error::connection_refused, false,
       "connection refused by 10.0.0.7:8080"},
      {"connect time-out", TNetStep::nsConnect, boost::beast::error::timeout, false,
       "cannot connect to 10.0.0.7:8080 within 1.5 s (time-out)"},
      {"unreachable", TNetStep::nsConnect, asio::error::host_unreachable, false,
       "cannot reach 10.0.0.7:8080: "},
      {"send time-out", TNetStep::nsSend, boost::beast::error::timeout, false,
       "cannot send the request to 10.0.0.7:8080 within 1.5 s (time-out)"},
      {"reset while sending", TNetStep::nsSend, asio::error::broken_pipe, false,
       "connection reset by 10.0.0.7:8080 while sending the request"},
      {"no reply in time", TNetStep::nsReceive, boost::beast::error::timeout, false,
       "no reply from 10.0.0.7:8080 within 1.5 s (time-out)"},
      {"half a reply in time", TNetStep::nsReceive, boost::beast::error::timeout, true,
       "incomplete reply from 10.0.0.7:8080 within 1.5 s (time-out)"},
      {"closed before replying", TNetStep::nsReceive, bhttp::error::end_of_stream, false,
       "10.0.0.7:8080 closed the connection without replying"},
      {"closed in the middle", TNetStep::nsReceive, bhttp::error::partial_message, true,
       "10.0.0.7:8080 closed the connection in the middle of the reply"},
      {"reset in the middle", TNetStep::nsReceive, asio::error::connection_reset, true,
       "connection reset by 10.0.0.7:8080 in the middle of the reply"},
      {"too large", TNetStep::nsReceive, bhttp::error::body_limit, true,
       "the reply from 10.0.0.7:8080 is larger than 64 MiB"},
      {"not HTTP", TNetStep::nsReceive, bhttp::error::bad_version, true,
       "the reply from 10.0.0.7:8080 is not valid HTTP ("},
      {"anything else while reading", TNetStep::nsReceive, asio::error::no_buffer_space, false,
       "cannot read the reply from 10.0.0.7:8080: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string Message = DescribeFailure(c.step, c.ec, Door, 1500ms, c.reply_started);
    // Only the beginning is compared, as some expected texts stop just before a reason that
    // follows. A message shorter than expected fails the comparison, because substr stops at its
    // end.
    EXPECT_EQ(Message.substr(0, c.expected.size()), c.expected) << Message;
  }
}

// Half of 200 fills 15 of the 30 cells. The rate is rounded, so 99.6 shows as 100; 250 of 200 is
// held at 200, and a total of zero counts as 100% done.
TEST(ProgressLine, ShowsTheShareDoneAndTheRate) {
  struct Case {
    const char* name;
    std::size_t done, total, errors;
    double rate;
    std::string expected;
  } cases[] = {
      {"start", 0, 200, 0, 0, "[------------------------------]   0%  0/200  0 req/s  0 errors"},
      {"half", 100, 200, 1, 1234.4,
       "[###############---------------]  50%  100/200  1234 req/s  1 error"},
      {"done", 200, 200, 2, 99.6,
       "[##############################] 100%  200/200  100 req/s  2 errors"},
      {"more than asked shows as done", 250, 200, 0, 0,
       "[##############################] 100%  200/200  0 req/s  0 errors"},
      {"nothing to do", 0, 0, 0, 0,
       "[##############################] 100%  0/0  0 req/s  0 errors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgressLine(c.done, c.total, c.errors, c.rate), c.expected);
  }
}

// "long line" is 9 characters wide, so "short" gets 4 blanks to cover its rest. Clear writes 9
// blanks, the widest line so far, and ends with a carriage return so that later output starts in
// the first column.
TEST(ProgressBar, PadsOverLongerLinesAndClearsTheWidestOne) {
  std::ostringstream Out;
  TProgressBar Bar(Out);
  Bar.Draw("long line");
  Bar.Draw("short");
  Bar.Clear();
  Bar.Clear();  // a second clear draws nothing
  EXPECT_EQ(Out.str(), "\rlong line\rshort    \r         \r");
}

}  // namespace
}  // namespace portico::tools::net
