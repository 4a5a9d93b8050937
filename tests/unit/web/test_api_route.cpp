// How a path finds its API route, the {id} it carries, and the methods a 405 lists.
#include "web/api_route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portico::web {
namespace {

TEST(ApiRoute, APatternMatchesSegmentBySegmentWithOneIdOfAnyText) {
  struct {
    const char* pattern;
    const char* path;
    bool match;
    const char* id;
  } const cases[] = {
      {"/api/devices/{id}/commands", "/api/devices/7/commands", true, "7"},
      {"/api/devices/{id}/commands", "/api/devices/peer:127.0.0.1/commands", true,
       "peer:127.0.0.1"},
      {"/api/devices/{id}/commands", "/api/devices/peer%3A%3A%3A1/commands", true, "peer:::1"},
      {"/api/devices/{id}", "/api/devices/a+b", true, "a+b"},
      {"/api/devices/{id}", "/api/devices/a%2Fb", true, "a/b"},
      {"/api/devices", "/api/devices", true, ""},
      {"/api/devices/{id}/commands", "/api/devices//commands", false, ""},
      {"/api/devices/{id}/commands", "/api/devices/7/commands/", false, ""},
      {"/api/devices/{id}/commands", "/api/devices/7", false, ""},
      {"/api/devices/{id}/commands", "/api/devices/7/command", false, ""},
      {"/api/devices/{id}", "/api/devices/7/commands", false, ""},
      {"/api/devices/{id}", "/api/devices/", false, ""},
      {"/api/devices", "/api/Devices", false, ""},
      {"/api/devices", "api/devices", false, ""},
      {"/api/devices", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    std::string Id = "unchanged";
    EXPECT_EQ(MatchRoute(c.pattern, c.path, Id), c.match);
    if (c.match) {
      EXPECT_EQ(Id, c.id);
    }
  }
}

const TApiHandler Nothing = [](const TApiCall&) { return TWebResponse(); };

TEST(ApiRoute, TheFirstRouteOfTheMethodAnswersAndGetServesHead) {
  const std::vector<TApiRoute> Routes = {
      {"GET", "/api/devices/{id}", Nothing},
      {"DELETE", "/api/devices/{id}", Nothing},
      {"GET", "/api/devices/{id}", Nothing},
      {"POST", "/api/devices/{id}/commands", Nothing},
  };
  struct {
    const char* method;
    const char* path;
    int route;  // -1: none
  } const cases[] = {
      {"GET", "/api/devices/7", 0},           {"HEAD", "/api/devices/7", 0},
      {"DELETE", "/api/devices/7", 1},        {"POST", "/api/devices/7", -1},
      {"POST", "/api/devices/7/commands", 3}, {"GET", "/api/devices/7/commands", -1},
      {"get", "/api/devices/7", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    std::string Id;
    const TApiRoute* Found = FindRoute(Routes, c.method, c.path, Id);
    EXPECT_EQ(Found == nullptr ? -1 : static_cast<int>(Found - Routes.data()), c.route);
  }
}

TEST(ApiRoute, AllowListsEachMethodOnceWithHeadAfterGet) {
  const std::vector<TApiRoute> Routes = {
      {"POST", "/api/devices/{id}/commands", Nothing},
      {"GET", "/api/devices/{id}/commands", Nothing},
      {"DELETE", "/api/commands/{id}", Nothing},
      {"GET", "/api/commands/{id}", Nothing},
      {"DELETE", "/api/commands/{id}", Nothing},
  };
  struct {
    const char* path;
    bool get_served;
    const char* allow;
  } const cases[] = {
      {"/api/devices/7/commands", false, "POST, GET, HEAD"},
      {"/api/commands/12", false, "DELETE, GET, HEAD"},
      {"/api/commands/12", true, "GET, HEAD, DELETE"},
      {"/api/records", true, "GET, HEAD"},
      {"/api/nothing", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AllowedMethods(Routes, c.path, c.get_served), c.allow);
  }
}

}  // namespace
}  // namespace portico::web
