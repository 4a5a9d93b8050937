/*
 * Checks how a password is chosen among a command-line option, a file and an environment variable,
 * and what is reported about the choice. The sources are gathered into one struct, which
 * ResolvePassword turns into a value, its origin, an error and warnings. Real files, devices and a
 * pipe are used, because the rules depend on file modes and on where a stream ends. Messages may
 * name the source but must not carry the password.
 */
#include "text/password_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace portico {
namespace {

// A folder of its own for the password files.
class PasswordSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Template =
        (std::filesystem::temp_directory_path() / "portico-password-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so Template holds the real path
    // only after this call.
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    FDir = Template;
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  // A file of Bytes with the given mode; its path.
  std::string File(const std::string& Name, const std::string& Bytes, mode_t Mode = 0600) {
    const std::string Path = (FDir / Name).string();
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode changes. An existing file of the same name is cut and rewritten, which lets the
    // cases reuse one name.
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
    ::chmod(Path.c_str(), Mode);
    return Path;
  }

  std::filesystem::path FDir;
};

TEST_F(PasswordSourceTest, EachSourceGivesItsPasswordByItsRules) {
  const std::string Secret = "s3cr\xC4\xB0t";  // holds a dotted capital I
  struct TCase {
    const char* Name;
    // A function rather than a value, because the cases share the file name p. Built all at once,
    // they would find the content written last; called one by one, each writes its file just
    // before it is read.
    std::function<TPasswordSources()> Sources;
    std::string Value;
    TPasswordOrigin Origin;
    std::string Error;  // a part of the error; empty: none
  };
  const auto FileOnly = [](std::string Path) {
    TPasswordSources S;
    S.File = std::move(Path);
    return S;
  };
  // The limit applies to the line without its end: 4096 x's with CR LF pass, one more x fails. The
  // endless /dev/zero gets the length error and not the NUL one, so the bound is met before the
  // content is judged. An empty file or first line gives an empty value whose origin is still the
  // file, unlike poNone when nothing was given.
  const TCase Cases[] = {
      {"nothing given", [] { return TPasswordSources{}; }, "", TPasswordOrigin::poNone, ""},
      {"--password",
       [&] {
         // The members are set by position: option, file and environment first, in that order.
         // Reordering the struct could move a password to another source.
         return TPasswordSources{Secret, {}, {}, {}};
       },
       Secret, TPasswordOrigin::poOption, ""},
      {"PORTICO_PASSWORD",
       [&] {
         return TPasswordSources{{}, {}, Secret, {}};
       },
       Secret, TPasswordOrigin::poEnvironment, ""},
      {"--password beats PORTICO_PASSWORD",
       [&] {
         return TPasswordSources{"cli", {}, Secret, {}};
       },
       "cli", TPasswordOrigin::poOption, ""},
      {"--password-file beats PORTICO_PASSWORD",
       [&] {
         return TPasswordSources{{}, File("p", "file\n"), Secret, {}};
       },
       "file", TPasswordOrigin::poFile, ""},
      {"--password and --password-file together",
       [&] {
         return TPasswordSources{"cli", File("p", "file\n"), {}, {}};
       },
       "", TPasswordOrigin::poNone, "exclude each other"},
      {"a file with CR LF", [&] { return FileOnly(File("p", Secret + "\r\nsecond\r\n")); }, Secret,
       TPasswordOrigin::poFile, ""},
      {"a file without a line end", [&] { return FileOnly(File("p", Secret)); }, Secret,
       TPasswordOrigin::poFile, ""},
      {"blanks are the password's own", [&] { return FileOnly(File("p", " pass word \t\n")); },
       " pass word \t", TPasswordOrigin::poFile, ""},
      {"a byte order mark is dropped", [&] { return FileOnly(File("p", "\xEF\xBB\xBFpw\r\n")); },
       "pw", TPasswordOrigin::poFile, ""},
      {"an empty file is no password", [&] { return FileOnly(File("p", "")); }, "",
       TPasswordOrigin::poFile, ""},
      {"an empty first line is no password", [&] { return FileOnly(File("p", "\r\nlater\n")); }, "",
       TPasswordOrigin::poFile, ""},
      {"a missing file", [&] { return FileOnly((FDir / "none").string()); }, "",
       TPasswordOrigin::poFile, "No such file or directory"},
      {"a directory", [&] { return FileOnly(FDir.string()); }, "", TPasswordOrigin::poFile,
       "is a directory"},
      {"a file that is not UTF-8", [&] { return FileOnly(File("p", "\xDD\xFE\n")); }, "",
       TPasswordOrigin::poFile, "not UTF-8"},
      {"a NUL byte", [&] { return FileOnly(File("p", std::string("a\0b\n", 4))); }, "",
       TPasswordOrigin::poFile, "NUL"},
      {"a first line too long",
       [&] { return FileOnly(File("p", std::string(Max_Password_File_Line + 1, 'x') + "\n")); }, "",
       TPasswordOrigin::poFile, "longer than 4096 bytes"},
      {"the longest first line",
       [&] { return FileOnly(File("p", std::string(Max_Password_File_Line, 'x') + "\r\n")); },
       std::string(Max_Password_File_Line, 'x'), TPasswordOrigin::poFile, ""},
      {"/dev/zero ends at the bound", [&] { return FileOnly("/dev/zero"); }, "",
       TPasswordOrigin::poFile, "longer than 4096 bytes"},
      {"/dev/null is no password", [&] { return FileOnly("/dev/null"); }, "",
       TPasswordOrigin::poFile, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TPassword Got = ResolvePassword(Case.Sources());
    if (Case.Error.empty()) {
      EXPECT_EQ(Got.Error, "");
      EXPECT_EQ(Got.Value, Case.Value);
      EXPECT_EQ(Got.Origin, Case.Origin);
    } else {
      EXPECT_NE(Got.Error.find(Case.Error), std::string::npos) << Got.Error;
    }
    // What is said names where the password came from, never the password.
    for (const std::string& Said : Got.Warnings) EXPECT_EQ(Said.find(Secret), std::string::npos);
    EXPECT_EQ(Got.Error.find(Secret), std::string::npos);
    EXPECT_EQ(Got.Named.find(Secret), std::string::npos);
  }
}

TEST_F(PasswordSourceTest, AFileOthersMayReadIsWarnedOfButTaken) {
  const std::string Credentials = (FDir / "credentials").string();
  std::filesystem::create_directory(Credentials);
  struct TCase {
    const char* Name;
    std::string Path;
    // The mode decides the warning: 0640 and 0644 let group or others read, 0400 does not. 0440
    // and 0444 do too, but those files lie in the credentials folder, which exempts them even when
    // the path leaves it and comes back.
    mode_t Mode;
    bool Warned;
  };
  const TCase Cases[] = {
      {"owner only", (FDir / "own").string(), 0600, false},
      {"read-only for its owner", (FDir / "ro").string(), 0400, false},
      {"group may read", (FDir / "group").string(), 0640, true},
      {"anyone may read", (FDir / "all").string(), 0644, true},
      // systemd's LoadCredential= hands the service a file of its own choosing of mode.
      {"a service credential", Credentials + "/password", 0440, false},
      {"a credential reached through ..", Credentials + "/../credentials/password2", 0444, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::ofstream(Case.Path, std::ios::binary) << "topsecret\n";
    ASSERT_EQ(::chmod(Case.Path.c_str(), Case.Mode), 0);
    TPasswordSources Sources;
    Sources.File = Case.Path;
    Sources.Credentials_Directory = Credentials;
    const TPassword Got = ResolvePassword(Sources);
    EXPECT_EQ(Got.Error, "");
    EXPECT_EQ(Got.Value, "topsecret") << "a warning, not a refusal";
    // Stops the test on a wrong count, since Warnings[0] is read next.
    ASSERT_EQ(Got.Warnings.size(), Case.Warned ? 1u : 0u);
    if (Case.Warned) {
      EXPECT_NE(Got.Warnings[0].find(Case.Path), std::string::npos) << Got.Warnings[0];
      EXPECT_EQ(Got.Warnings[0].find("topsecret"), std::string::npos) << Got.Warnings[0];
    }
  }
}

TEST_F(PasswordSourceTest, APipeIsReadUpToItsFirstLine) {
  int Ends[2];
  ASSERT_EQ(::pipe(Ends), 0);
  const std::string Written = "from-a-pipe\nnext line\n";
  // These 22 bytes fit in the pipe's buffer, so the write returns although nobody reads yet. The
  // write end is closed before the read, so a reader going past the first line would meet the end
  // and not wait.
  ASSERT_EQ(::write(Ends[1], Written.data(), Written.size()), static_cast<ssize_t>(Written.size()));
  ::close(Ends[1]);
  TPasswordSources Sources;
  // /dev/fd names an open descriptor of this process, so the pipe can be passed as a path.
  Sources.File = "/dev/fd/" + std::to_string(Ends[0]);
  const TPassword Got = ResolvePassword(Sources);
  ::close(Ends[0]);
  EXPECT_EQ(Got.Error, "");
  EXPECT_EQ(Got.Value, "from-a-pipe");
  EXPECT_TRUE(Got.Warnings.empty());
}

TEST(PasswordSource, TheEnvironmentIsRead) {
  ::setenv(Password_Variable, "from-env", 1);
  ::setenv("CREDENTIALS_DIRECTORY", "/run/credentials/portico-server.service", 1);
  // The variables are removed before the expectations, so a failure cannot leave them set for
  // later tests.
  const TPasswordSources Sources = PasswordSourcesFromEnvironment();
  ::unsetenv(Password_Variable);
  ::unsetenv("CREDENTIALS_DIRECTORY");
  EXPECT_EQ(Sources.Environment, "from-env");
  EXPECT_EQ(Sources.Credentials_Directory, "/run/credentials/portico-server.service");
  // With the variable gone the member holds nothing, rather than an empty string.
  EXPECT_FALSE(PasswordSourcesFromEnvironment().Environment);
}

}  // namespace
}  // namespace portico
