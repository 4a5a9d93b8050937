// The --web address: a port alone is loopback, an address is taken only in its written
// forms, and every refusal says why.
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <system_error>

namespace portico::web {
namespace {

TEST(ParseWebAddress, TakesAPortAloneOrWithAnIpv4OrBracketedIpv6Address) {
  struct {
    const char* text;
    const char* address;
    std::uint16_t port;
  } const cases[] = {
      {"8080", "127.0.0.1", 8080},       {"0", "127.0.0.1", 0},
      {"65535", "127.0.0.1", 65535},     {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"0.0.0.0:80", "0.0.0.0", 80},     {"192.168.1.20:9000", "192.168.1.20", 9000},
      {"[::1]:8080", "::1", 8080},       {"[::]:8080", "::", 8080},
      {"[0:0:0:0:0:0:0:1]:1", "::1", 1},  // written as it is usually written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string Error;
    const auto Address = ParseWebAddress(c.text, Error);
    // ASSERT, because the lines below dereference Address, which is empty after a refusal.
    ASSERT_TRUE(Address) << Error;
    EXPECT_EQ(Address->Address, c.address);
    EXPECT_EQ(Address->Port, c.port);
  }
}

// The reasons are matched as substrings, so the wording around them is free to change. "127.1" is
// a short form that inet_aton takes but this parser must not.
TEST(ParseWebAddress, RefusesOtherTextsSayingWhy) {
  struct {
    const char* text;
    const char* reason;  // a part of the error
  } const cases[] = {
      {"", "no port"},
      {"65536", "port \"65536\" is not a number from 0 to 65535"},
      {"-1", "port \"-1\""},
      {"80a", "port \"80a\""},
      {"127.0.0.1:", "port \"\""},
      {"127.0.0.1:http", "port \"http\""},
      {"127.1:80", "\"127.1\" is not an IPv4 address"},
      {"256.0.0.1:80", "\"256.0.0.1\" is not an IPv4 address"},
      {"localhost:80", "a host name is not taken"},
      {":80", "\"\" is not an IPv4 address"},
      {"::1:80", "an IPv6 address goes in brackets: [::1]:80"},
      {"[::1]", "no \":PORT\""},
      {"[::1]80", "no \":PORT\""},
      {"[::1:80", "no closing \"]\""},
      {"[127.0.0.1]:80", "\"127.0.0.1\" is not an IPv6 address"},
      {"[fe80::1%eth0]:80", "is not an IPv6 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string Error;
    EXPECT_FALSE(ParseWebAddress(c.text, Error));
    EXPECT_NE(Error.find(c.reason), std::string::npos) << Error;
  }
}

// First asks for port 0, so the system picks a free one, and it stays alive while Second asks for
// that same number.
TEST(WebServer, AnAddressInUseFailsNamingAddressAndPort) {
  records::TRecordBook Book{records::TRecordBookOptions{}};
  TWebServer First({"127.0.0.1", 0}, Book);
  try {
    TWebServer Second({"127.0.0.1", First.Port()}, Book);
    FAIL() << "listened twice on one port";
  } catch (const std::system_error& E) {
    EXPECT_EQ(E.code(), std::errc::address_in_use);
    EXPECT_NE(std::string(E.what()).find("127.0.0.1 port " + std::to_string(First.Port())),
              std::string::npos)
        << E.what();
  }
}

// The server is asked for port 0, so the URL has to carry the port really bound.
TEST(WebServer, UrlNamesTheAddressAndThePortTaken) {
  records::TRecordBook Book{records::TRecordBookOptions{}};
  TWebServer Server({"127.0.0.1", 0}, Book);
  EXPECT_EQ(Server.Url(), "http://127.0.0.1:" + std::to_string(Server.Port()) + "/");
}

}  // namespace
}  // namespace portico::web
