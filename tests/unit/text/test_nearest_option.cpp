#include "tests/unit/support/turkish_locale.h"
#include "text/nearest_option.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace portico {
namespace {

const std::vector<std::string> Known = {
    "--port",    "--headless",     "--header-lines",    "--json",   "--capture", "--capture-fsync",
    "--records", "--idle-timeout", "--request-timeout", "--version"};

TEST(NearestOption, NamesTheOptionATypingSlipCameFromAndNoneForAnotherWord) {
  struct {
    const char* typed;
    std::optional<std::string> nearest;
  } cases[] = {
      {"--prot", "--port"},  // two letters swapped
      {"--por", "--port"},   // one missing
      {"--Port", "--port"},  // letter case
      {"--PORT", "--port"},
      {"--prot=5000", "--port"},  // the value is no part of the name
      {"-port", "--port"},        // one dash
      {"--jsno", "--json"},
      {"--headles", "--headless"},
      {"--capture-fsyn", "--capture-fsync"},
      {"--recrods", "--records"},
      {"--idle-timout", "--idle-timeout"},
      {"--vers", "--version"},      // the start of one option only
      {"--head", std::nullopt},     // the start of two
      {"--he", std::nullopt},       // too short to be a start
      {"--pt", std::nullopt},       // two edits from a short name
      {"--verbose", std::nullopt},  // another word
      {"--", std::nullopt},
      {"-x", std::nullopt},
      {"--port", "--port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(NearestOption(c.typed, Known), c.nearest);
  }
}

TEST(NearestOption, FoldsLetterCaseAlikeInATurkishLocale) {
  // The locale's toupper/tolower would make "I" a dotless ı there: the fold is ASCII's.
  test::TTurkishLocale Turkish;
  if (!Turkish.Active()) GTEST_SKIP() << "no tr_TR.UTF-8";
  EXPECT_EQ(NearestOption("--IDLE-TIMEOUT", Known), "--idle-timeout");
  EXPECT_EQ(NearestOption("--VERSIONN", Known), "--version");
}

}  // namespace
}  // namespace portico
