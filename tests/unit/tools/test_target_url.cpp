/*
 * Checks ParseTargetUrl, which splits the URL of the server into host, port and path, or throws a
 * TMessageError that says what is wrong. The first table shows what is filled in, normalised or
 * escaped; the second pairs each kind of bad URL with a part of its message.
 */
#include "tools/device/message_error.h"
#include "tools/device/target_url.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::tools {
namespace {

TEST(TargetUrl, ReadsHostPortAndPath) {
  // The port stays text but is normalised, so "00080" becomes "80". The brackets of an IPv6 host
  // are dropped.
  struct Case {
    const char* name;
    const char* url;
    const char* host;
    const char* port;
    const char* path;
  } cases[] = {
      {"all three", "http://example.test:8080/dev/in", "example.test", "8080", "/dev/in"},
      {"no port means 80", "http://h", "h", "80", "/"},
      {"no path means /", "http://h:81", "h", "81", "/"},
      {"IPv6 in brackets", "http://[::1]:81", "::1", "81", "/"},
      {"IPv6 without a port", "http://[::1]/x", "::1", "80", "/x"},
      {"leading zeros of a port", "http://h:00080/", "h", "80", "/"},
      {"highest port", "http://h:65535/", "h", "65535", "/"},
      {"space in the path is escaped", "http://x/a b", "x", "80", "/a%20b"},
      {"control characters are escaped", "http://x/a\r\nHost: y", "x", "80", "/a%0D%0AHost:%20y"},
      {"non-ASCII is escaped byte by byte", "http://x/\xc5\x9f", "x", "80", "/%C5%9F"},
      {"an escape is kept", "http://x/a%2Fb", "x", "80", "/a%2Fb"},
      {"a lone percent is escaped", "http://x/100%", "x", "80", "/100%25"},
      {"a percent before non-hex is escaped", "http://x/%zz", "x", "80", "/%25zz"},
      {"no scheme is taken as http", "127.0.0.1:8080/", "127.0.0.1", "8080", "/"},
      {"no scheme and no path", "localhost:8080", "localhost", "8080", "/"},
      {"no scheme, a bare host", "h", "h", "80", "/"},
      {"\"://\" in the path is no scheme", "h/a://b", "h", "80", "/a://b"},
      {"characters a path may hold are kept", "http://x/a-b._~!$&'()*+,;=:@/c", "x", "80",
       "/a-b._~!$&'()*+,;=:@/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRequestTarget T = ParseTargetUrl(c.url);
    EXPECT_EQ(T.Host, c.host);
    EXPECT_EQ(T.Port, c.port);
    EXPECT_EQ(T.Path, c.path);
  }
}

TEST(TargetUrl, RefusesWithAMessageThatNamesTheFault) {
  // Some rows could be mistaken for another fault, and the message part settles which one is
  // reported. The colon in "user:pw@host" must not be read as the start of a port, and "::1"
  // without brackets must not become an empty host. The very long port exceeds 64 bits and must be
  // quoted in full, not wrapped into range.
  struct Case {
    const char* name;
    const char* url;
    const char* message_part;
  } cases[] = {
      {"another scheme", "https://h/", "must start with http://"},
      {"ftp", "ftp://h/", "must start with http://"},
      {"a scheme in capitals", "HTTPS://h/", "must start with http://"},
      {"no host", "http://:80/", "has no host"},
      {"nothing at all", "http://", "has no host"},
      {"port out of range", "http://h:99999/", "port must be a number from 1 to 65535"},
      {"port beyond any integer", "http://h:99999999999999999999999/",
       "(got \"99999999999999999999999\")"},
      {"port zero", "http://h:0/", "from 1 to 65535"},
      {"negative port", "http://h:-1/", "from 1 to 65535"},
      {"port with letters", "http://h:80a/", "from 1 to 65535"},
      {"empty port", "http://h:/", "from 1 to 65535"},
      {"query", "http://h/?a=1", "must not carry a query"},
      {"query without a path", "http://h?a=1", "must not carry a query"},
      {"fragment", "http://h/#top", "must not carry a query"},
      {"user and password", "http://user:pw@host/", "user name or password"},
      {"user alone", "http://user@host:80/", "user name or password"},
      {"IPv6 without brackets", "http://::1/", "goes in brackets"},
      {"unclosed bracket", "http://[::1/", "unclosed ["},
      {"text after the bracket", "http://[::1]x/", "after the URL's host"},
      {"space in the host", "http://a b/", "may hold only"},
      {"control character in the host", "http://a\rb/", "may hold only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseTargetUrl(c.url);
      ADD_FAILURE() << "accepted";
    } catch (const TMessageError& E) {
      // The message part may stand anywhere in the text, so wording around it can change without
      // breaking the row.
      EXPECT_NE(std::string(E.what()).find(c.message_part), std::string::npos) << E.what();
    }
  }
}

}  // namespace
}  // namespace portico::tools
