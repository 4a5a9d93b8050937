// The page's token and its file: what a new token looks like, where the file goes, its
// mode and folder, a file's token taken again, and the files that are refused (their
// reason said, nothing written through a symbolic link).
#include "web/web_token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace portico::web {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, gone with it.
class TokenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the path has to be in a writable string, and
    // FFolder is set from it only afterwards.
    std::string Pattern = (fs::temp_directory_path() / "portico-token-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
    FFolder = Pattern;
  }
  void TearDown() override { fs::remove_all(FFolder); }

  std::string In(const std::string& Name) const { return (FFolder / Name).string(); }
  // Binary mode keeps CR and LF as they are in the file. A file that cannot be opened reads as
  // empty, so compare with the text expected rather than with another file's content.
  static std::string Content(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::string& Path, const std::string& Text) {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the code under test opens it. An existing file is truncated and keeps its mode.
    std::ofstream(Path, std::ios::binary) << Text;
  }
  static unsigned Mode(const std::string& Path) {
    // lstat describes a symbolic link itself, not its target. The mask drops the file type and
    // keeps the permission bits with setuid, setgid and sticky. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    struct stat Status {};
    EXPECT_EQ(::lstat(Path.c_str(), &Status), 0) << Path;
    return Status.st_mode & 07777;
  }
  // The folder's entries: a temporary file left behind shows here.
  std::set<std::string> Entries() const {
    std::set<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(FFolder))
      Names.insert(Entry.path().filename().string());
    return Names;
  }

  fs::path FFolder;
};

// An empty text passes too, so callers check the size separately.
bool IsLowerHex(const std::string& Text) {
  return Text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(WebToken, ANewTokenIs128RandomBitsInLowerCaseHex) {
  const std::string First = NewWebToken();
  const std::string Second = NewWebToken();
  // Each hex digit carries 4 bits, so 128 bits take 32 digits.
  EXPECT_EQ(First.size(), 32u);
  EXPECT_TRUE(IsLowerHex(First)) << First;
  EXPECT_NE(First, Second);
}

TEST(WebToken, ATokenFileHoldsThirtyTwoHexDigitsAndAtMostALineFeed) {
  struct {
    const char* name;
    // A std::string rather than a C string, so that the NUL in the last case counts towards the
    // length: 31 digits and the NUL make 32 characters, and only the check of the digits can
    // refuse it.
    std::string text;
    bool token;
  } const cases[] = {
      {"lower case", std::string(32, 'a'), true},
      {"upper case and digits", "0123456789ABCDEF0123456789abcdef", true},
      {"a line feed after it", std::string(32, '7') + "\n", true},
      {"empty", "", false},
      {"one digit short", std::string(31, 'a'), false},
      {"one digit more", std::string(33, 'a'), false},
      {"two line feeds", std::string(32, 'a') + "\n\n", false},
      {"CR LF", std::string(32, 'a') + "\r\n", false},
      {"a blank before", " " + std::string(32, 'a'), false},
      {"not hex", std::string(31, 'a') + "g", false},
      {"a NUL", std::string(31, 'a') + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWebTokenText(c.text), c.token);
  }
}

TEST(WebToken, TheFileGoesToTheServicesFolderElseTheSessionsElseTheHomeCache) {
  struct {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* path;
  } const cases[] = {
      {"systemd's folder first",
       {{"RUNTIME_DIRECTORY", "/run/portico"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"},
        {"HOME", "/home/lab"}},
       "/run/portico/web-token"},
      {"the first of several",
       {{"RUNTIME_DIRECTORY", "/run/portico:/run/other"}},
       "/run/portico/web-token"},
      {"the session's folder",
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/lab"}},
       "/run/user/1000/portico/web-token"},
      {"an empty variable is unset",
       {{"RUNTIME_DIRECTORY", ""}, {"XDG_RUNTIME_DIR", ""}, {"HOME", "/home/lab"}},
       "/home/lab/.cache/portico/web-token"},
      {"nothing set", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for the process environment, so the test neither reads nor changes the real one.
    // An empty value becomes nullopt here already, the same as a name that is not in the map.
    const auto Environment = [&c](const char* Name) -> std::optional<std::string> {
      const auto Found = c.environment.find(Name);
      if (Found == c.environment.end() || Found->second.empty()) return std::nullopt;
      return Found->second;
    };
    // The file goes straight into RUNTIME_DIRECTORY, or into the first folder of its
    // colon-separated list, while the session's folder and the home cache get a portico folder in
    // between. With nothing set the path is empty.
    EXPECT_EQ(DefaultWebTokenPath(Environment), c.path);
  }
}

TEST_F(TokenFileTest, AMissingFileIsMadeWithMode0600InFoldersOfMode0700) {
  // Neither run nor run/portico exists yet, so both levels must be created, and the mode of each
  // is checked below.
  const std::string File = In("run/portico/web-token");
  const TWebToken Token = ReadOrMakeWebToken(File);
  EXPECT_EQ(Token.Path, File);
  EXPECT_EQ(Token.Value.size(), 32u);
  EXPECT_TRUE(IsLowerHex(Token.Value));
  EXPECT_EQ(Content(File), Token.Value + "\n");
  EXPECT_EQ(Mode(File), 0600u);
  EXPECT_EQ(Mode(In("run")), 0700u);
  EXPECT_EQ(Mode(In("run/portico")), 0700u);
  EXPECT_EQ(fs::directory_iterator(In("run/portico"))->path().filename(), "web-token");
}

TEST_F(TokenFileTest, AFileThatHoldsATokenGivesItAgainUntouched) {
  const std::string File = In("web-token");
  // Mixed case on purpose: the value must come back as written, not turned into lower case. The
  // line feed in the second text is not part of the value but must stay in the file.
  const std::string Kept = "0123456789ABCDEF0123456789abcdef";
  for (const std::string& Text : {Kept, Kept + "\n"}) {
    SCOPED_TRACE(Text.size());
    Write(File, Text);
    const TWebToken Token = ReadOrMakeWebToken(File);
    EXPECT_EQ(Token.Value, Kept);
    EXPECT_EQ(Content(File), Text);
  }
  // A made one is taken again by the next start.
  const std::string Made = In("made");
  // The order in which the two calls run does not matter: whichever is first makes the file and
  // the other reads it.
  EXPECT_EQ(ReadOrMakeWebToken(Made).Value, ReadOrMakeWebToken(Made).Value);
}

TEST_F(TokenFileTest, AFileThatHoldsAnythingElseIsRefusedWithItsName) {
  const std::string File = In("web-token");
  // An empty file counts as wrong content, not as a missing file, so it is refused rather than
  // filled with a new token.
  for (const std::string& Text : {std::string(), std::string("secret\n"), std::string(64, 'a'),
                                  std::string(32, 'a') + "\r\n"}) {
    SCOPED_TRACE(Text);
    Write(File, Text);
    try {
      ReadOrMakeWebToken(File);
      // Records the failure without throwing, so the handler below cannot mistake it for the
      // refusal.
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find(File), std::string::npos) << E.what();
      EXPECT_NE(std::string(E.what()).find("32 hexadecimal digits"), std::string::npos) << E.what();
    }
    // A refusal must leave the operator's file as it was.
    EXPECT_EQ(Content(File), Text);
  }
  fs::create_directory(In("a-folder"));
  EXPECT_THROW(ReadOrMakeWebToken(In("a-folder")), std::runtime_error);
}

TEST_F(TokenFileTest, ASymbolicLinkIsNeitherReadNorWrittenThrough) {
  const std::string Target = In("elsewhere");
  // A valid token, so the refusal below can only come from the link and not from the content.
  const std::string Token_Text = std::string(32, 'b') + "\n";
  Write(Target, Token_Text);
  const std::string Link = In("web-token");
  fs::create_symlink(Target, Link);
  // Named by the operator: refused, even though what it points to holds a token.
  try {
    ReadOrMakeWebToken(Link);
    ADD_FAILURE() << "followed";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("symbolic link"), std::string::npos) << E.what();
  }
  // A link pointing nowhere is not made through either.
  const std::string Dangling = In("dangling");
  fs::create_symlink(In("nowhere"), Dangling);
  EXPECT_THROW(ReadOrMakeWebToken(Dangling), std::runtime_error);
  EXPECT_FALSE(fs::exists(In("nowhere")));
  // A new token replaces the link itself.
  const TWebToken Made = MakeWebToken(Link);
  EXPECT_FALSE(fs::is_symlink(Link));
  EXPECT_EQ(Content(Link), Made.Value + "\n");
  EXPECT_EQ(Mode(Link), 0600u);
  EXPECT_EQ(Content(Target), Token_Text);
}

TEST_F(TokenFileTest, ANewTokenReplacesTheFileWholeAndLeavesNothingBeside) {
  const std::string File = In("web-token");
  // ReadOrMakeWebToken would refuse this text, but MakeWebToken replaces it whatever it holds. The
  // wider mode 0644 set next shows that the new file does not inherit the old one's permissions.
  Write(File, "an old token of another form\n");
  ::chmod(File.c_str(), 0644);
  const TWebToken First = MakeWebToken(File);
  const TWebToken Second = MakeWebToken(File);
  EXPECT_NE(First.Value, Second.Value);
  EXPECT_EQ(Content(File), Second.Value + "\n");
  EXPECT_EQ(Mode(File), 0600u);
  // Comparing the full set of names also catches a temporary file that either of the two calls
  // left in the folder.
  EXPECT_EQ(Entries(), std::set<std::string>{"web-token"});
}

TEST_F(TokenFileTest, AFolderThatCannotBeWrittenIsSaid) {
  // Permission bits do not stop root, so the call below would succeed and the test would fail for
  // no fault of the code.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  fs::create_directory(In("locked"));
  ::chmod(In("locked").c_str(), 0500);
  // Mode 0500 lets the owner list and enter the folder but not create anything in it.
  EXPECT_THROW(MakeWebToken(In("locked/web-token")), std::runtime_error);
  ::chmod(In("locked").c_str(), 0700);
  // Checked once the folder is writable again, which also lets TearDown remove whatever it may
  // hold.
  EXPECT_FALSE(fs::exists(In("locked/web-token")));
}

}  // namespace
}  // namespace portico::web
