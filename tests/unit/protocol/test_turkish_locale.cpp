// Names under a Turkish locale, where the locale's own case mapping turns "I" into a
// dotless "ı" and "i" into a dotted "İ": the protocol's names must still match in any
// letter case. The locale is compiled with localedef into this test's own directory
// (LOCPATH), so the test needs no locale installed system-wide.
#include "protocol/log_time.h"
#include "protocol/name_value_list.h"
#include "protocol/portico.h"
#include "protocol/vocabulary.h"
#include "protocol_test_support.h"
#include "tests/unit/support/turkish_locale.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace portico {
namespace {

using test::Lines;
using test::T;

class TurkishLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FLocPath = test::TurkishLocaleFolder(); }

  void SetUp() override {
    if (FLocPath.empty()) GTEST_SKIP() << "localedef is not available (Debian package locales)";
    FSaved = std::setlocale(LC_ALL, nullptr);
    setenv("LOCPATH", FLocPath.c_str(), 1);
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr)
      GTEST_SKIP() << "localedef could not build tr_TR.UTF-8 in " << FLocPath
                   << " (Debian package locales)";
    // The premise: the locale itself folds I to a dotless ı.
    ASSERT_EQ(std::towlower(L'I'), static_cast<std::wint_t>(0x0131));
  }

  void TearDown() override {
    if (!FSaved.empty()) std::setlocale(LC_ALL, FSaved.c_str());
    unsetenv("LOCPATH");
  }

  static inline std::string FLocPath;
  std::string FSaved;
};

TEST_F(TurkishLocale, NamesOfEveryLetterCaseFillTheirFields) {
  struct {
    const char* name;
    const char* session;
    const char* log_time;
    const char* width;
  } cases[] = {
      {"as the vocabulary writes them", "Session_Id=S1", "Log_Time=2023-02-03 14:05:06",
       "Screen_Width=800"},
      {"lower case", "session_id=S1", "log_time=2023-02-03 14:05:06", "screen_width=800"},
      {"upper case", "SESSION_ID=S1", "LOG_TIME=2023-02-03 14:05:06", "SCREEN_WIDTH=800"},
      {"mixed case", "sEsSiOn_iD=S1", "lOg_TiMe=2023-02-03 14:05:06", "sCrEeN_wIdTh=800"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPortico Portico(u"", false);
    Portico.LoadParams(u"GET /?x HTTP/1.1",
                       Lines({c.session, "Card_Id=5", "Message_Type=1", c.log_time, c.width}),
                       nullptr);
    EXPECT_EQ(Portico.Params.Session_Id, u"S1");
    EXPECT_EQ(Portico.Params.Card_Id, 5U);
    EXPECT_EQ(Portico.Params.Message_Type, hmtRead_Card);
    EXPECT_EQ(Portico.Params.Log_Time, ParseLogTime(u"2023-02-03 14:05:06"));
    EXPECT_EQ(Portico.Params.Screen.Width, 800U);
    EXPECT_TRUE(Portico.Params.User_Params.Empty())
        << ToUtf8(Portico.Params.User_Params.JoinedText());
  }
}

TEST_F(TurkishLocale, ReservedNamesAndListLookupsFoldAsciiLetters) {
  EXPECT_TRUE(IsKnownParamName(u"SESSION_ID"));
  EXPECT_TRUE(IsKnownParamName(u"data_count"));
  EXPECT_TRUE(IsKnownParamName(u"B"));
  // Neither a dotless ı nor a dotted İ is an ASCII letter, though the locale lowers İ to
  // i: both name user parameters.
  EXPECT_FALSE(IsKnownParamName(u"sess\u0131on_id"));
  EXPECT_FALSE(IsKnownParamName(u"SESS\u0130ON_\u0130D"));
  EXPECT_FALSE(SameTextIgnoringCase(u"\u0130", u"i"));
  EXPECT_TRUE(SameTextIgnoringCase(u"\u0130", u"\u0130"));

  TNameValueList List;
  for (int i = 0; i < 2000; ++i) {
    Text Name = AsciiToText(std::to_string(i));
    Name.insert(Name.begin(), u'n');
    List.AddPair(Name, u"");
  }
  List.AddPair(u"LINK_ID", u"7");
  // The first lookups scan, later ones go through the index: both fold alike.
  for (int Round = 0; Round < 40; ++Round) {
    SCOPED_TRACE(Round);
    ASSERT_EQ(List.Values(u"link_id"), u"7");
    ASSERT_EQ(List.Values(u"Link_Id"), u"7");
  }
}

TEST_F(TurkishLocale, LettersOutsideAsciiStillFollowTheLocale) {
  EXPECT_EQ(LowerCase(u"I"), u"i");
  EXPECT_EQ(UpperCase(u"i"), u"I");
  EXPECT_EQ(LowerCase(u"\u00C7\u015E\u011E\u00D6\u00DC"), u"\u00E7\u015F\u011F\u00F6\u00FC");
  EXPECT_EQ(LowerCase(u"\u0130"), u"i");  // dotted capital İ, as the locale says
  EXPECT_EQ(UpperCase(u"\u0131"), u"I");  // dotless ı
  EXPECT_TRUE(SameTextIgnoringCase(u"\u00C7IKI\u015E", u"\u00E7iki\u015F"));
}

}  // namespace
}  // namespace portico
