#include "tools/ctl/api_client.h"
#include "tools/device/message_error.h"

#include <gtest/gtest.h>

namespace portico::tools::ctl {
namespace {

TEST(ApiClient, ReadsTheServersUrl) {
  struct {
    const char* Url;
    const char* Host;
    const char* Port;
    const char* Host_Header;
    const char* Base_Path;
  } Cases[] = {
      {"http://127.0.0.1:8081", "127.0.0.1", "8081", "127.0.0.1:8081", ""},
      {"http://127.0.0.1:8081/", "127.0.0.1", "8081", "127.0.0.1:8081", ""},
      {"127.0.0.1:8081", "127.0.0.1", "8081", "127.0.0.1:8081", ""},
      {"http://[::1]:9000", "::1", "9000", "[::1]:9000", ""},
      {"http://localhost", "localhost", "80", "localhost", ""},
      {"http://proxy:8080/portico/", "proxy", "8080", "proxy:8080", "/portico"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Url);
    const TApiServer Server = ParseServerUrl(C.Url);
    EXPECT_EQ(Server.Endpoint.Host, C.Host);
    EXPECT_EQ(Server.Endpoint.Port, C.Port);
    EXPECT_EQ(Server.Host_Header, C.Host_Header);
    EXPECT_EQ(Server.Base_Path, C.Base_Path);
  }
}

TEST(ApiClient, RefusesAUrlItCannotUseSayingWhy) {
  struct {
    const char* Url;
    const char* Said;
  } Cases[] = {
      {"https://127.0.0.1:8081", "only http://"},
      {"ftp://127.0.0.1", "http://"},
      {"http://127.0.0.1:8081/?token=abc", "no query"},
      {"http://127.0.0.1:8081/#token=abc", "no query"},
      {"http://user:secret@127.0.0.1:8081", "--token-file"},
      {"http://127.0.0.1:0", "port"},
      {"http://127.0.0.1:65536", "port"},
      {"http://", "no host"},
      {"http://::1:8081", "brackets"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Url);
    try {
      ParseServerUrl(C.Url);
      ADD_FAILURE() << "accepted";
    } catch (const TMessageError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Said), std::string::npos) << E.what();
      EXPECT_EQ(std::string(E.what()).rfind("--url: ", 0), 0u) << E.what();
    }
  }
}

TEST(ApiClient, AnIdStaysOneSegmentOfThePath) {
  struct {
    const char* Id;
    const char* Segment;
  } Cases[] = {
      {"7", "7"},
      {"peer:127.0.0.1", "peer:127.0.0.1"},
      {"peer:::1", "peer:::1"},
      {"../records", "..%2Frecords"},
      {"7?x=1", "7%3Fx%3D1"},
      {"7#", "7%23"},
      {"a b", "a%20b"},
      {"7\r\nX: 1", "7%0D%0AX:%201"},
      {"50%", "50%25"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Id);
    EXPECT_EQ(PathSegment(C.Id), C.Segment);
  }
}

TEST(ApiClient, TheRequestCarriesTheTokenOnlyWhenThereIsOne) {
  TApiServer Server = ParseServerUrl("http://127.0.0.1:8081/base");
  EXPECT_EQ(ApiRequestBytes(Server, "GET", "/api/devices", ""),
            "GET /base/api/devices HTTP/1.1\r\nHost: 127.0.0.1:8081\r\n"
            "Accept: application/json\r\nConnection: close\r\n\r\n");
  Server.Token = "0123abcd";
  EXPECT_EQ(ApiRequestBytes(Server, "POST", "/api/devices/7/commands", R"({"Command":"X"})"),
            "POST /base/api/devices/7/commands HTTP/1.1\r\nHost: 127.0.0.1:8081\r\n"
            "Accept: application/json\r\nAuthorization: Bearer 0123abcd\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"Command\":\"X\"}");
}

}  // namespace
}  // namespace portico::tools::ctl
