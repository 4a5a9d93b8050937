/*
 * Checks a text that either owns its bytes or refers to bytes that outlive it. Equal content can't
 * tell the two kinds apart, so the tests compare data pointers as well: a copy of an owned text
 * has a new address, a copy of a lasting one keeps the address given. Empty and streamed texts
 * behave alike for both kinds.
 */
#include "http/server/reply_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace portico::http {
namespace {

// A literal's bytes last for the whole run, as a text that only refers to them needs.
constexpr std::string_view Shared_Bytes = "shared bytes";

TEST(ReplyText, OwnedBytesAreCopiedAndLastingOnesReferredTo) {
  const TReplyText Owned = std::string("own bytes");
  TReplyText Copy = Owned;
  EXPECT_EQ(Copy, "own bytes");
  EXPECT_NE(Copy.data(), Owned.data());

  const TReplyText Lasting = TReplyText::Lasting(Shared_Bytes);
  const TReplyText Lasting_Copy = Lasting;
  EXPECT_EQ(Lasting_Copy.data(), Shared_Bytes.data());
  EXPECT_EQ(Lasting_Copy.size(), Shared_Bytes.size());

  // Owned bytes given over lasting ones replace them, and the other way round.
  Copy = Lasting;
  EXPECT_EQ(Copy.data(), Shared_Bytes.data());
  Copy = std::string("again own");
  EXPECT_EQ(Copy, "again own");
  EXPECT_NE(Copy.data(), Shared_Bytes.data());
}

TEST(ReplyText, EmptyTextsOfEitherKindAreEmpty) {
  EXPECT_TRUE(TReplyText().empty());
  EXPECT_TRUE(TReplyText::Lasting({}).empty());
  EXPECT_TRUE(TReplyText::Lasting("").empty());
  EXPECT_EQ(std::string_view(TReplyText::Lasting({})), "");
}

TEST(ReplyText, WritesItsBytesToAStream) {
  std::ostringstream Out;
  Out << TReplyText::Lasting(Shared_Bytes) << '|' << TReplyText("own");
  EXPECT_EQ(Out.str(), "shared bytes|own");
}

}  // namespace
}  // namespace portico::http
