/*
 * Checks how the device tool reads its number, time-out and password inputs. Table rows run
 * through ParseWholeNumber and ParseTimeout, which refuse a text by throwing a TMessageError that
 * names the option. The password test drives ParseDeviceOptions as a whole, with an argument
 * vector, real files and the PORTICO_PASSWORD variable; there an empty status means that the run
 * goes on. The variable belongs to the whole process, so each case sets or clears it before
 * parsing and clears it again afterwards.
 */
#include "tools/device/device_options.h"
#include "tools/device/message_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace portico::tools {
namespace {

using namespace std::chrono_literals;

TEST(DeviceOptions, ReadsWholeNumbersInDecimalOnly) {
  // Both bounds are inclusive: with 1 to 10, "1" and "10" are read while "0" and "11" are refused.
  // The rows around the largest value presume a 64-bit std::size_t, since 18446744073709551615 is
  // 2^64 - 1 and must equal SIZE_MAX.
  struct Case {
    const char* name;
    const char* text;
    std::size_t min;
    std::size_t max;
    std::optional<std::size_t> expected;  // empty: refused
  } cases[] = {
      {"zero allowed", "0", 0, SIZE_MAX, 0},
      {"a count", "100000", 0, SIZE_MAX, 100000},
      {"leading zeros are decimal, not octal", "010", 0, SIZE_MAX, 10},
      {"largest", "18446744073709551615", 0, SIZE_MAX, SIZE_MAX},
      {"beyond the largest", "18446744073709551616", 0, SIZE_MAX, std::nullopt},
      {"negative", "-5", 0, SIZE_MAX, std::nullopt},
      {"plus sign", "+5", 0, SIZE_MAX, std::nullopt},
      {"hexadecimal", "0x10", 0, SIZE_MAX, std::nullopt},
      {"fraction", "1.5", 0, SIZE_MAX, std::nullopt},
      {"exponent", "1e3", 0, SIZE_MAX, std::nullopt},
      {"spaces", " 5", 0, SIZE_MAX, std::nullopt},
      {"empty", "", 0, SIZE_MAX, std::nullopt},
      {"below the minimum", "0", 1, 10, std::nullopt},
      {"the minimum", "1", 1, 10, 1},
      {"the maximum", "10", 1, 10, 10},
      {"above the maximum", "11", 1, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An expected 0 is still a filled optional, so "zero allowed" takes this branch; a refusal is
    // marked by nullopt alone.
    if (c.expected) {
      EXPECT_EQ(ParseWholeNumber("--count", c.text, c.min, c.max), *c.expected);
      continue;
    }
    try {
      ParseWholeNumber("--count", c.text, c.min, c.max);
      // ADD_FAILURE neither throws nor returns, so the loop goes on and the remaining rows are
      // still tried.
      ADD_FAILURE() << "accepted";
    } catch (const TMessageError& E) {
      const std::string Message = E.what();
      // rfind with position 0 can match at the very start alone, so a result of 0 means that the
      // message begins with this text.
      EXPECT_EQ(Message.rfind("--count must be a whole number", 0), 0u) << Message;
      // The refused text must be quoted back unchanged, even when it is empty: that row looks for
      // (got "").
      EXPECT_NE(Message.find("(got \"" + std::string(c.text) + "\")"), std::string::npos)
          << Message;
    }
  }
}

TEST(DeviceOptions, ReadsTimeOutsOfAtLeastAMillisecond) {
  // 0.0016 s is 1.6 ms and rounds to 2 ms, yet 0.0009 s is refused although it would round to 1
  // ms. The lower bound therefore applies to the value before rounding. The upper bound is
  // inclusive: 86400 is read, 86400.5 is not.
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::chrono::milliseconds> expected;  // empty: refused
  } cases[] = {
      {"whole seconds", "10", 10s},
      {"a fraction", "0.25", 250ms},
      {"one millisecond", "0.001", 1ms},
      {"rounded to the millisecond", "0.0016", 2ms},
      {"exponent", "1e1", 10s},
      {"one day", "86400", 86400s},
      {"more than a day", "86400.5", std::nullopt},
      {"far beyond any clock", "1e300", std::nullopt},
      {"below a millisecond", "0.0009", std::nullopt},
      {"tiny", "1e-9", std::nullopt},
      {"zero", "0", std::nullopt},
      {"negative", "-1", std::nullopt},
      {"not a number", "nan", std::nullopt},
      {"infinity", "inf", std::nullopt},
      {"unit written out", "5s", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(ParseTimeout(c.text), *c.expected);
      continue;
    }
    try {
      ParseTimeout(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const TMessageError& E) {
      // One message covers each refusal here, whether the text is out of range, not finite or no
      // number at all.
      EXPECT_NE(
          std::string(E.what()).find("--timeout must be a number of seconds from 0.001 to 86400"),
          std::string::npos)
          << E.what();
    }
  }
}

}  // namespace
}  // namespace portico::tools

namespace portico::tools {
namespace {

// The password from each of its sources; what is said names the source, never the password.
TEST(DeviceOptions, ThePasswordComesFromAFileOrTheEnvironmentAsFromTheOption) {
  // mkdtemp overwrites the six X in place, so the string must be writable, and it holds the real
  // folder name afterwards.
  std::string Folder =
      (std::filesystem::temp_directory_path() / "portico-device-password-XXXXXX").string();
  ASSERT_NE(::mkdtemp(Folder.data()), nullptr);
  // The stream is a temporary that closes at the end of its statement, so the bytes are written
  // out before the path is used. chmod sets the exact mode whatever the umask; the default 0600
  // keeps the files free of the warning about other readers.
  const auto Make = [&](const char* Name, const std::string& Bytes, mode_t Mode = 0600) {
    const std::string Path = Folder + "/" + Name;
    std::ofstream(Path, std::ios::binary) << Bytes;
    ::chmod(Path.c_str(), Mode);
    return Path;
  };
  const std::string Crlf = Make("crlf", "pw-file\r\n");
  const std::string Empty = Make("empty", "");
  // 0604 lets others read but not the group; that one bit is enough to call for the warning.
  const std::string Shared = Make("shared", "pw-file\n", 0604);
  constexpr TPasswordOrigin None = TPasswordOrigin::poNone, Option = TPasswordOrigin::poOption,
                            File = TPasswordOrigin::poFile,
                            Environment = TPasswordOrigin::poEnvironment;
  // Password and Origin are compared only when Status is empty, so in the rows that end with 2
  // they have no effect.
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Environment_Value;  // PORTICO_PASSWORD; null: unset
    std::optional<int> Status;      // empty: the run goes on
    std::string Password;
    TPasswordOrigin Origin;
    std::string Says;  // a part of standard error; empty: nothing said
  };
  // Either option beats the environment, and the two options together are refused. A file that was
  // named counts as the source even when it is empty: the password stays "" and the origin File
  // although PORTICO_PASSWORD holds "pw-env". The line end is not part of the password, so
  // "pw-file\r\n" gives "pw-file".
  const TCase Cases[] = {
      {"nothing", {}, nullptr, {}, "", None, ""},
      {"a file with CR LF", {"--password-file", Crlf}, nullptr, {}, "pw-file", File, ""},
      {"an empty file is no password", {"--password-file", Empty}, "pw-env", {}, "", File, ""},
      {"a missing file",
       {"--password-file", Folder + "/missing"},
       nullptr,
       2,
       "",
       File,
       "portico-device: --password-file " + Folder + "/missing: No such file or directory\n"},
      {"a file others may read",
       {"--password-file", Shared},
       nullptr,
       {},
       "pw-file",
       File,
       "portico-device: warning: --password-file " + Shared + ": its group or others may read"},
      {"the environment", {}, "pw-env", {}, "pw-env", Environment, ""},
      {"the option beats the environment",
       {"--password", "pw-cli"},
       "pw-env",
       {},
       "pw-cli",
       Option,
       ""},
      {"the file beats the environment",
       {"--password-file", Crlf},
       "pw-env",
       {},
       "pw-file",
       File,
       ""},
      {"both options",
       {"--password", "pw-cli", "--password-file", Crlf},
       nullptr,
       2,
       "",
       None,
       "portico-device: --password and --password-file exclude each other"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Environment_Value)
      ::setenv("PORTICO_PASSWORD", Case.Environment_Value, 1);
    else
      ::unsetenv("PORTICO_PASSWORD");
    std::vector<std::string> Args = Case.Args;
    Args.insert(Args.begin(), "portico-device");
    std::vector<const char*> Argv;
    // Argv points into the strings of Args, so Args must not change from here until the parser
    // returns.
    for (const std::string& A : Args) Argv.push_back(A.c_str());
    TDeviceOptions Options;
    std::ostringstream Out, Err;
    const std::optional<int> Status =
        ParseDeviceOptions(static_cast<int>(Argv.size()), Argv.data(), Options, Out, Err);
    ::unsetenv("PORTICO_PASSWORD");
    EXPECT_EQ(Status, Case.Status) << Err.str();
    if (!Case.Status) {
      EXPECT_EQ(Options.Password, Case.Password);
      EXPECT_EQ(Options.Password_Origin, Case.Origin);
    }
    // An empty Says demands complete silence on standard error, not merely the absence of some
    // text.
    if (Case.Says.empty())
      EXPECT_EQ(Err.str(), "");
    else
      EXPECT_NE(Err.str().find(Case.Says), std::string::npos) << Err.str();
    // All three passwords are looked for in each case, not just the one in use. They are spelled
    // "pw-" so that the option name "--password-file" in a message cannot match them.
    for (const char* Secret : {"pw-file", "pw-env", "pw-cli"})
      EXPECT_EQ(Err.str().find(Secret), std::string::npos) << "never said: " << Err.str();
  }
  std::filesystem::remove_all(Folder);
}

}  // namespace
}  // namespace portico::tools
