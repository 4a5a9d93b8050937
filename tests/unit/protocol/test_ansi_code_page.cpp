/*
 * Checks the process-wide mapping between single bytes and characters: how it reads and writes in
 * several code pages, which names are refused, and when a change is refused. The fixture keeps the
 * name in force before a test and sets it again afterwards, so a test may switch freely. The
 * mapping tests choose a page and convert in both directions. The later ones hold a TPortico or
 * TCodePageUse and expect SetAnsiCodePage to throw until the last holder is gone.
 */
#include "protocol/ansi_code_page.h"
#include "protocol/portico.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace portico {
namespace {

// The code page is process-wide: each test puts back the one it found.
class AnsiCodePage : public ::testing::Test {
 protected:
  void SetUp() override { FSaved = AnsiCodePageName(); }
  // Runs after the locals of the test body are destroyed, so uses held there have ended; one still
  // alive could make this call throw.
  void TearDown() override { SetAnsiCodePage(FSaved); }

  static Bytes AllBytes() {
    Bytes All(256);
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
    for (int i = 0; i < 256; ++i) All[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return All;
  }

 private:
  std::string FSaved;
};

TEST_F(AnsiCodePage, EveryByteSurvivesTheRoundTripInEachCodePage) {
  for (const char* Name : {"WINDOWS-1254", "WINDOWS-1252", "WINDOWS-1251", "WINDOWS-1253",
                           "WINDOWS-1258", "ISO-8859-9", "CP437", "1250"}) {
    SCOPED_TRACE(Name);
    SetAnsiCodePage(Name);
    const Text AsText = AnsiBytesToText(AllBytes());
    // Has to stop the test on failure, since the loops below index AsText up to 255.
    ASSERT_EQ(AsText.size(), 256U);
    EXPECT_EQ(TextToAnsiBytes(AsText), AllBytes());
    // No two bytes share a character, or one of them could not come back.
    for (std::size_t i = 0; i < 256; ++i)
      for (std::size_t j = i + 1; j < 256; ++j) ASSERT_NE(AsText[i], AsText[j]) << i << " " << j;
  }
}

TEST_F(AnsiCodePage, TurkishIsTheCodePageAtStart) {
  // Holds only while nothing run earlier in the process has left another code page behind, which
  // is why the fixture restores it.
  EXPECT_EQ(AnsiCodePageName(), "WINDOWS-1254");
  struct {
    const char* name;
    std::uint8_t byte;
    char16_t character;
  } cases[] = {
      {"ASCII", 'A', u'A'},
      {"NUL", 0, u'\0'},
      {"euro", 0x80, u'\u20AC'},
      {"capital G with breve", 0xD0, u'\u011E'},
      {"capital I with dot", 0xDD, u'\u0130'},
      {"capital S with cedilla", 0xDE, u'\u015E'},
      {"dotless i", 0xFD, u'\u0131'},
      {"small s with cedilla", 0xFE, u'\u015F'},
      {"c with cedilla", 0xE7, u'\u00E7'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count form of the constructor keeps NUL as a text of one character; a plain literal
    // would end at it and be empty.
    EXPECT_EQ(AnsiBytesToText(&c.byte, 1), Text(1, c.character));
    EXPECT_EQ(TextToAnsiBytes(Text(1, c.character)), Bytes{c.byte});
  }
}

TEST_F(AnsiCodePage, UndefinedBytesBecomeTheControlCharacterOfTheSameValue) {
  struct {
    const char* code_page;
    Bytes holes;
  } cases[] = {
      {"WINDOWS-1254", {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}},
      {"WINDOWS-1252", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    SetAnsiCodePage(c.code_page);
    for (std::uint8_t Hole : c.holes) {
      SCOPED_TRACE(int{Hole});
      // For example 0x81 reads as U+0081, and U+0081 is written as 0x81 again.
      EXPECT_EQ(AnsiBytesToText(&Hole, 1), Text(1, char16_t{Hole}));
      EXPECT_EQ(TextToAnsiBytes(Text(1, char16_t{Hole})), Bytes{Hole});
    }
  }
}

TEST_F(AnsiCodePage, CharacterOutsideTheCodePageBecomesAQuestionMark) {
  struct {
    const char* name;
    Text text;
    Bytes expected;
  } cases[] = {
      {"Cyrillic", u"a\u0416b", {'a', '?', 'b'}},
      {"Latin-1 letter that Turkish replaced", u"\u00D0\u00FE", {'?', '?'}},
      {"character beyond the basic plane", u"\U0001F600", {'?', '?'}},
      {"lone surrogate", Text(1, char16_t(0xDC00)), {'?'}},
      {"question mark itself", u"?", {'?'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replacement goes by UTF-16 unit: U+1F600 is a surrogate pair and gives two question marks,
    // the lone surrogate one.
    EXPECT_EQ(TextToAnsiBytes(c.text), c.expected);
  }
}

TEST_F(AnsiCodePage, SwitchingTheCodePageChangesTheMapping) {
  const std::uint8_t Byte = 0xD0;
  SetAnsiCodePage("1252");
  EXPECT_EQ(AnsiBytesToText(&Byte, 1), u"\u00D0");
  SetAnsiCodePage("WINDOWS-1251");
  EXPECT_EQ(AnsiBytesToText(&Byte, 1), u"\u0420");
  // The writing direction must switch too: U+011E is byte 0xD0 in WINDOWS-1254 but has no byte in
  // 1251.
  EXPECT_EQ(TextToAnsiBytes(u"\u011E"), Bytes{'?'});
  SetAnsiCodePage("WINDOWS-1254");
  EXPECT_EQ(AnsiBytesToText(&Byte, 1), u"\u011E");
}

TEST_F(AnsiCodePage, CodePageWhoseConverterHoldsBaseLettersBackIsReadRight) {
  // The Vietnamese converter waits for a combining mark after a base letter.
  SetAnsiCodePage("WINDOWS-1258");
  // 0xC3 is a base letter and 0xD2 a combining mark; they must stay two characters, and the
  // held-back 'A' must come out before the euro sign.
  const Bytes In = {0xC3, 0xD2, 'A', 0x80};
  EXPECT_EQ(AnsiBytesToText(In), u"\u0102\u0309A\u20AC");
}

TEST_F(AnsiCodePage, UnknownEmptyOrMultiByteNamesThrowAndKeepTheCodePage) {
  for (const char* Name : {"NO-SUCH-CODE-PAGE", "", "UTF-8", "SHIFT_JIS"}) {
    SCOPED_TRACE(Name);
    EXPECT_THROW(SetAnsiCodePage(Name), std::invalid_argument);
    // Checked after each refusal, so a name that fails halfway cannot leave another page set.
    EXPECT_EQ(AnsiCodePageName(), "WINDOWS-1254");
  }
}

}  // namespace
}  // namespace portico

namespace portico {
namespace {

TEST_F(AnsiCodePage, RefusesToChangeWhileARequestIsDecodedAndAllowsItAfterwards) {
  SetAnsiCodePage("WINDOWS-1254");
  {
    const TPortico Request(u"secret", false);
    EXPECT_THROW(SetAnsiCodePage("WINDOWS-1252"), std::logic_error);
    EXPECT_EQ(AnsiCodePageName(), "WINDOWS-1254");
    {
      // Uses nest, on one thread or several.
      const TCodePageUse Nested;
      EXPECT_THROW(SetAnsiCodePage("WINDOWS-1252"), std::logic_error);
    }
    // Nested has ended but Request still lives: ending an inner use must not release the outer
    // one.
    EXPECT_THROW(SetAnsiCodePage("WINDOWS-1252"), std::logic_error);
  }
  SetAnsiCodePage("WINDOWS-1252");
  EXPECT_EQ(AnsiCodePageName(), "WINDOWS-1252");
}

// Each thread counts its uses apart: a use counts wherever it began, and until it ends,
// whichever thread ends it and whether the thread it began on still runs.
TEST_F(AnsiCodePage, UsesOnOtherThreadsHoldTheCodePageUntilTheyEnd) {
  SetAnsiCodePage("WINDOWS-1254");
  std::unique_ptr<TCodePageUse> Begun_Elsewhere;
  // Joined at once, so the thread is gone while the use it began lives on.
  std::thread([&] { Begun_Elsewhere = std::make_unique<TCodePageUse>(); }).join();
  EXPECT_THROW(SetAnsiCodePage("WINDOWS-1252"), std::logic_error);
  {
    // A thread started now may take the slot the ended one gave back.
    std::unique_ptr<TCodePageUse> Second;
    std::thread([&] { Second = std::make_unique<TCodePageUse>(); }).join();
    // Ends the first use on a thread that did not begin it; Second alone must still block the
    // change.
    Begun_Elsewhere.reset();
    EXPECT_THROW(SetAnsiCodePage("WINDOWS-1252"), std::logic_error);
    std::thread([&] { Second.reset(); }).join();
  }
  SetAnsiCodePage("WINDOWS-1252");
  EXPECT_EQ(AnsiCodePageName(), "WINDOWS-1252");

  // Uses begun on several threads, ended one by one.
  std::unique_ptr<TCodePageUse> Held[3];
  for (auto& Use : Held) std::thread([&] { Use = std::make_unique<TCodePageUse>(); }).join();
  for (auto& Use : Held) {
    // Tried before each reset, with three, two and then one use left.
    EXPECT_THROW(SetAnsiCodePage("WINDOWS-1254"), std::logic_error);
    Use.reset();
  }
  SetAnsiCodePage("WINDOWS-1254");
  EXPECT_EQ(AnsiCodePageName(), "WINDOWS-1254");
}

TEST_F(AnsiCodePage, AnUnknownNameIsRefusedBeforeTheDecodeCheck) {
  const TCodePageUse Use;
  // Both grounds for refusal apply here. std::invalid_argument derives from std::logic_error, so
  // expecting the derived type proves the name was judged first.
  EXPECT_THROW(SetAnsiCodePage("NO-SUCH-CODE-PAGE"), std::invalid_argument);
}

}  // namespace
}  // namespace portico
