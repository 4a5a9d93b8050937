#include "temporary_file.h"
#include "tools/ctl/api_token.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::tools::ctl {
namespace {

using TTokenFile = test::TTemporaryFile;

constexpr const char* Hex = "0123456789abcdef0123456789abcdef";

TEST(ApiToken, AFileGivesItsFirstLine) {
  struct {
    const char* Name;
    std::string Content;
  } Cases[] = {
      {"bare", Hex},
      {"line end", std::string(Hex) + "\n"},
      {"CR LF", std::string(Hex) + "\r\n"},
      {"blanks around", std::string("  ") + Hex + " \t\n"},
      {"a second line ignored", std::string(Hex) + "\nsomething else\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TTokenFile File(C.Content);
    const TToken Token = ResolveToken(File.Path(), std::nullopt);
    EXPECT_EQ(Token.Error, "");
    EXPECT_EQ(Token.Value, Hex);
  }
}

TEST(ApiToken, AFileThatGivesNoUsableTokenIsAnErrorNamingIt) {
  struct {
    const char* Name;
    std::string Content;
    const char* Said;
  } Cases[] = {
      {"empty", "", "is empty"},
      {"blank first line", "\nabc\n", "is empty"},
      {"a blank inside", "abc def\n", "a character a token cannot have"},
      {"a control inside",
       "abc\x1b"
       "def\n",
       "a character a token cannot have"},
      {"a lone CR inside", "abc\rX-Injected: 1\n", "a character a token cannot have"},
      {"not ASCII", "abc\xc3\xa9\n", "a character a token cannot have"},
      {"too long", std::string(Max_Token_File_Bytes + 10, 'a'), "longer than"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TTokenFile File(C.Content);
    const TToken Token = ResolveToken(File.Path(), std::nullopt);
    EXPECT_EQ(Token.Value, "");
    EXPECT_NE(Token.Error.find(File.Path()), std::string::npos) << Token.Error;
    EXPECT_NE(Token.Error.find(C.Said), std::string::npos) << Token.Error;
  }
}

TEST(ApiToken, AMissingFileIsAnErrorEvenWhenTheVariableIsSet) {
  const TToken Token = ResolveToken(testing::TempDir() + "no-such-token-file", std::string(Hex));
  EXPECT_EQ(Token.Value, "");
  EXPECT_NE(Token.Error.find("No such file"), std::string::npos) << Token.Error;
}

TEST(ApiToken, TheFileWinsOverTheVariable) {
  const TTokenFile File("from-the-file\n");
  EXPECT_EQ(ResolveToken(File.Path(), std::string("from-the-variable")).Value, "from-the-file");
}

TEST(ApiToken, TheVariableIsCheckedLikeTheFile) {
  EXPECT_EQ(ResolveToken(std::nullopt, std::string(Hex)).Value, Hex);
  EXPECT_EQ(ResolveToken(std::nullopt, std::string(" ") + Hex + "\n").Value, Hex);
  const TToken Bad = ResolveToken(std::nullopt, std::string("abc\r\nX-Injected: 1"));
  EXPECT_EQ(Bad.Value, "");
  EXPECT_NE(Bad.Error.find("PORTICO_TOKEN"), std::string::npos) << Bad.Error;
}

TEST(ApiToken, NeitherGivenOrAnEmptyVariableIsNoToken) {
  for (const std::optional<std::string>& Variable :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const TToken Token = ResolveToken(std::nullopt, Variable);
    EXPECT_EQ(Token.Value, "");
    EXPECT_EQ(Token.Error, "");
  }
}

}  // namespace
}  // namespace portico::tools::ctl
