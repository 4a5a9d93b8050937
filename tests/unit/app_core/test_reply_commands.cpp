/*
 * Checks how the bytes of a commands file become a list of commands, and how a reader object keeps
 * that list current while the file changes under it. The parse tests hand byte strings straight to
 * ParseReplyCommands. The fixture tests rewrite, replace or remove one file in a private directory
 * and call Current() again, looking at both the commands and the notice it returns. A zero
 * interval makes a call look at the file again; a long one shows the list being kept. The size and
 * count limits are tried both at the bound and one past it.
 */
#include "app/core/reply_commands.h"
#include "protocol/ansi_code_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace portico::app {
namespace {

TEST(ReplyCommands, ParseTakesOneCommandPerLine) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<Text> Commands;
  };
  // In the mixed case C4 B0 alone would be valid UTF-8 for U+0130, but DD followed by a line feed
  // is a lead byte without its continuation. The choice is made for the whole file, so C4 B0 then
  // reads as two code page characters, U+00C4 and U+00B0.
  const TCase Cases[] = {
      {"empty file", "", {}},
      {"LF lines", "OPEN 1\nBEEP\n", {u"OPEN 1", u"BEEP"}},
      {"CRLF lines lose the CR", "OPEN 1\r\nBEEP\r\n", {u"OPEN 1", u"BEEP"}},
      {"last line without a line end", "OPEN 1\nBEEP", {u"OPEN 1", u"BEEP"}},
      {"empty and CR-only lines are skipped", "\n\r\nOPEN\n\n", {u"OPEN"}},
      {"a lone CR inside a line stays", "A\rB\n", {u"A\rB"}},
      {"a CR at the end without LF stays", "A\r", {u"A\r"}},
      {"blanks and tabs are kept", "  SAY \t hi  \n", {u"  SAY \t hi  "}},
      {"order and repeats kept", "B\nA\nB\n", {u"B", u"A", u"B"}},
      // 0xDD is dotted capital I in Windows-1254, the default code page.
      {"a file that is not UTF-8 is read in the code page", "\xDD\xFE\n", {u"\u0130\u015F"}},
      {"one invalid byte anywhere makes the whole file code page",
       "\xC4\xB0\n\xDD\n",
       {u"\u00C4\u00B0", u"\u0130"}},
      {"UTF-8 is read as UTF-8", "SES \xC4\xB0\xC5\x9F\xC4\xB1k\n", {u"SES \u0130\u015F\u0131k"}},
      {"a UTF-8 byte order mark is dropped", "\xEF\xBB\xBFOPEN\n", {u"OPEN"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ParseReplyCommands(Case.Bytes), Case.Commands);
  }
}

TEST(ReplyCommands, ParseStopsAtItsLimit) {
  // The empty line does not count towards the limit: with 2 allowed, A and B are both taken
  // although B stands on the third line.
  EXPECT_EQ(ParseReplyCommands("A\n\nB\nC\nD\n", 2), (std::vector<Text>{u"A", u"B"}));
  EXPECT_TRUE(ParseReplyCommands("A\n", 0).empty());
}

// A commands file in a directory of its own.
class ReplyCommandFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Template =
        (std::filesystem::temp_directory_path() / "portico-reply-commands-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs the string's writable buffer, and
    // Template holds the real directory name only after the call.
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    FDir = Template;
    FPath = (FDir / "commands.txt").string();
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  void Write(const std::string& Bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next look at it.
    std::ofstream(FPath, std::ios::binary | std::ios::trunc) << Bytes;
  }
  // Copies the list and drops the notice. Since a notice is given once, a test that checks notices
  // calls Current itself.
  static std::vector<Text> Commands(TReplyCommandFile& File) { return *File.Current().Commands; }

  std::filesystem::path FDir;
  std::string FPath;
};

TEST_F(ReplyCommandFileTest, ReadsAgainWhenTheFileChanges) {
  Write("OPEN 1\n");
  TReplyCommandFile File(FPath, std::chrono::milliseconds(0));
  EXPECT_EQ(Commands(File), std::vector<Text>{u"OPEN 1"});
  // A command queued while devices push; a different size shows the change at once
  // even where the file system's clock is coarse.
  Write("OPEN 1\nBEEP 2\n");
  EXPECT_EQ(Commands(File), (std::vector<Text>{u"OPEN 1", u"BEEP 2"}));
  Write("");
  EXPECT_TRUE(Commands(File).empty());
}

TEST_F(ReplyCommandFileTest, SameSizeChangeSeenByItsModificationTime) {
  Write("AAAA\n");
  TReplyCommandFile File(FPath, std::chrono::milliseconds(0));
  EXPECT_EQ(Commands(File), std::vector<Text>{u"AAAA"});
  Write("BBBB\n");
  // Give the rewrite a modification time of its own, whatever the clock's grain.
  const timespec Times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  // Both contents are 5 bytes long, so only the time can tell them apart. UTIME_OMIT leaves the
  // access time alone, and the modification time becomes 1,000,000,000 seconds after the epoch, in
  // 2001. That is earlier than the first write, so a time that goes backwards must count as a
  // change too.
  ASSERT_EQ(::utimensat(AT_FDCWD, FPath.c_str(), Times, 0), 0);
  EXPECT_EQ(Commands(File), std::vector<Text>{u"BBBB"});
}

TEST_F(ReplyCommandFileTest, LooksAtTheFileAtMostOncePerInterval) {
  Write("OPEN\n");
  TReplyCommandFile File(FPath, std::chrono::hours(1));
  EXPECT_EQ(Commands(File), std::vector<Text>{u"OPEN"});
  // The size differs from the first read, so a look at the file would have shown BEEP; the
  // unchanged list proves that none was taken.
  Write("OPEN\nBEEP\n");
  // Within the interval the list read last stands.
  EXPECT_EQ(Commands(File), std::vector<Text>{u"OPEN"});
}

TEST_F(ReplyCommandFileTest, UnreadableFileGivesNoCommandsAndIsReportedOnce) {
  TReplyCommandFile File(FPath, std::chrono::milliseconds(0));
  Write("OPEN\n");
  EXPECT_EQ(Commands(File), std::vector<Text>{u"OPEN"});

  std::filesystem::remove(FPath);
  TReplyCommandsNow First = File.Current();
  EXPECT_TRUE(First.Commands->empty()) << "a removed file must not keep its commands going out";
  EXPECT_NE(First.Notice.find(FPath), std::string::npos) << First.Notice;
  // With a zero interval this call looks again and fails for the same reason, which is why the
  // notice stays empty.
  EXPECT_TRUE(File.Current().Notice.empty()) << "said once, not on every request";

  Write("BEEP\n");
  TReplyCommandsNow Back = File.Current();
  EXPECT_EQ(*Back.Commands, std::vector<Text>{u"BEEP"});
  EXPECT_TRUE(Back.Notice.empty());

  // Failing again after a good read is news again.
  std::filesystem::remove(FPath);
  std::filesystem::create_directory(FPath);
  EXPECT_NE(File.Current().Notice.find("directory"), std::string::npos);
}

TEST_F(ReplyCommandFileTest, MissingFromTheStartIsReported) {
  // Uses the default interval; the first look must not wait for it to pass.
  TReplyCommandFile File(FPath);
  const TReplyCommandsNow Now = File.Current();
  EXPECT_TRUE(Now.Commands->empty());
  EXPECT_FALSE(Now.Notice.empty());
}

// One command per line, Count lines.
std::string Lines(std::size_t Count) {
  std::string Bytes;
  for (std::size_t i = 0; i < Count; ++i) Bytes += "OPEN\n";
  return Bytes;
}

// Whatever stands at the path, the first look returns at once: no commands, and a notice
// that names the file and why. Before the bounds, the FIFO held the caller (and the
// server's start) for good and /dev/zero filled the memory.
TEST_F(ReplyCommandFileTest, WhatIsNotASmallRegularFileIsRefusedAtOnce) {
  // Stretches a short file with zero bytes up to Size, so even the 200 MB case writes almost
  // nothing to disk.
  const auto Big = [this](long long Size) {
    Write("OPEN\n");
    std::filesystem::resize_file(FPath, static_cast<std::uintmax_t>(Size));  // sparse
  };
  struct TCase {
    const char* Name;
    // ASSERT_EQ returns from the function it stands in, so Make has to return void. A failed one
    // ends Make, not the loop over the cases.
    std::function<void()> Make;
    std::string Why;
  };
  const TCase Cases[] = {
      {"a directory", [&] { std::filesystem::create_directory(FPath); }, "a directory"},
      {"a FIFO nobody writes", [&] { ASSERT_EQ(::mkfifo(FPath.c_str(), 0600), 0); }, "a FIFO"},
      {"a symlink to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", FPath); },
       "a character device"},
      {"a symlink to a FIFO",
       [&] {
         ASSERT_EQ(::mkfifo((FDir / "fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(FDir / "fifo", FPath);
       },
       "a FIFO"},
      {"one byte over 1 MiB", [&] { Big(TReplyCommandFile::Max_Bytes + 1); }, "1048577 bytes"},
      {"200 MB", [&] { Big(200'000'000); }, "200000000 bytes"},
      {"one command too many", [&] { Write(Lines(TReplyCommandFile::Max_Commands + 1)); },
       "more than 1000 commands"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Clears what the case before left. Removing a symlink takes away the link and not its target,
    // and the directory case leaves an empty one, which remove can delete.
    std::filesystem::remove(FPath);
    std::filesystem::remove(FDir / "fifo");
    Case.Make();
    // A new reader for each case, so a notice already given cannot silence the next one.
    TReplyCommandFile File(FPath, std::chrono::milliseconds(0));
    const TReplyCommandsNow Now = File.Current();
    EXPECT_TRUE(Now.Commands->empty());
    EXPECT_NE(Now.Notice.find(FPath + " is refused ("), std::string::npos) << Now.Notice;
    EXPECT_NE(Now.Notice.find(Case.Why), std::string::npos) << Now.Notice;
    EXPECT_TRUE(File.Current().Notice.empty()) << "said once";
  }
}

TEST_F(ReplyCommandFileTest, AFileAtTheBoundsIsReadWhole) {
  Write(Lines(TReplyCommandFile::Max_Commands));
  TReplyCommandFile File(FPath, std::chrono::milliseconds(0));
  EXPECT_EQ(Commands(File).size(), TReplyCommandFile::Max_Commands);

  // 1048575 letters and a line feed make exactly 1048576 bytes, which shows that the size limit
  // itself is still allowed.
  const std::string Longest(static_cast<std::size_t>(TReplyCommandFile::Max_Bytes) - 1, 'A');
  Write(Longest + "\n");
  const std::vector<Text> One = Commands(File);
  ASSERT_EQ(One.size(), 1u);
  EXPECT_EQ(One[0].size(), Longest.size());
}

TEST_F(ReplyCommandFileTest, AFileThatOutgrowsTheBoundsStopsItsCommandsUntilItShrinks) {
  Write("OPEN\n");
  TReplyCommandFile File(FPath, std::chrono::milliseconds(0));
  EXPECT_EQ(Commands(File), std::vector<Text>{u"OPEN"});

  Write(Lines(TReplyCommandFile::Max_Commands + 1));
  const TReplyCommandsNow Many = File.Current();
  EXPECT_TRUE(Many.Commands->empty()) << "the commands read before must not go on going out";
  EXPECT_NE(Many.Notice.find("1000 commands"), std::string::npos) << Many.Notice;

  // Another reason is said again.
  std::filesystem::resize_file(FPath, 2 * TReplyCommandFile::Max_Bytes);
  // 2 * 1048576 is 2097152. There was no good read since the last refusal; the change from too
  // many commands to too many bytes is enough for a new notice.
  EXPECT_NE(File.Current().Notice.find("2097152 bytes"), std::string::npos);
  EXPECT_TRUE(File.Current().Notice.empty());

  Write("BEEP\n");
  const TReplyCommandsNow Back = File.Current();
  EXPECT_EQ(*Back.Commands, std::vector<Text>{u"BEEP"});
  EXPECT_TRUE(Back.Notice.empty());
}

}  // namespace
}  // namespace portico::app
