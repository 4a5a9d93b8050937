// Which Authorization headers carry the page's token.
#include "web/bearer_token.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace portico::web {
namespace {

constexpr std::string_view Token = "0123456789abcdef0123456789abcdef";

TEST(BearerToken, OnlyTheBearerSchemeWithTheWholeTokenIsTaken) {
  const std::string T(Token);
  struct {
    const char* name;
    std::optional<std::string> authorization;
    bool taken;
  } const cases[] = {
      {"the token", "Bearer " + T, true},
      {"the scheme in lower case", "bearer " + T, true},
      {"the scheme in upper case", "BEARER " + T, true},
      {"none", std::nullopt, false},
      {"empty", "", false},
      {"the scheme alone", "Bearer ", false},
      {"the token alone", T, false},
      {"another scheme", "Basic " + T, false},
      {"one digit short", "Bearer " + T.substr(1), false},
      {"one digit more", "Bearer " + T + "0", false},
      {"one digit wrong", "Bearer " + T.substr(0, 31) + "0", false},
      {"in upper case", "Bearer 0123456789ABCDEF0123456789ABCDEF", false},
      {"two blanks", "Bearer  " + T, false},
      {"a blank after", "Bearer " + T + " ", false},
      {"no blank", "Bearer" + T, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> Header =
        c.authorization ? std::optional<std::string_view>(*c.authorization) : std::nullopt;
    EXPECT_EQ(CarriesToken(Header, Token), c.taken);
  }
}

TEST(BearerToken, AServerWithoutATokenTakesNone) {
  EXPECT_FALSE(CarriesToken(std::string_view("Bearer "), ""));
  EXPECT_FALSE(CarriesToken(std::string_view("Bearer"), ""));
  EXPECT_FALSE(CarriesToken(std::nullopt, ""));
}

}  // namespace
}  // namespace portico::web
