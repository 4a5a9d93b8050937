#include "tools/ctl/message_type_name.h"

#include <gtest/gtest.h>

namespace portico::tools::ctl {
namespace {

TEST(MessageTypeName, TakesTheProtocolsNamesInAnyCaseWithOrWithoutPrefix) {
  struct {
    const char* Name;
    std::optional<std::uint32_t> Number;
  } Cases[] = {
      {"None", 0},
      {"Read_Card", 1},
      {"read_card", 1},
      {"READ_CARD", 1},
      {"hmtRead_Card", 1},
      {"HMTREAD_CARD", 1},
      {"I_Am_Here", 2},
      {"i_am_here", 2},
      {"Log_Record", 3},
      {"Completed", 4},
      {"hmtCompleted", 4},
      {"7", 7},
      {"255", 255},
      {"256", std::nullopt},
      {"", std::nullopt},
      {"hmt", std::nullopt},
      {"ReadCard", std::nullopt},
      {"Read Card", std::nullopt},
      {" Read_Card", std::nullopt},
      {"Read_Card\n", std::nullopt},
      {"-1", std::nullopt},
      {"hmthmtRead_Card", std::nullopt},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(MessageTypeFromName(C.Name), C.Number);
  }
}

TEST(MessageTypeName, ANumberIsShownByItsNameWhenItHasOne) {
  EXPECT_EQ(MessageTypeText(1), "Read_Card");
  EXPECT_EQ(MessageTypeText(4), "Completed");
  EXPECT_EQ(MessageTypeText(9), "9");
  EXPECT_EQ(MessageTypeText(70000), "70000");
  EXPECT_EQ(MessageTypeNames(), "None, Read_Card, I_Am_Here, Log_Record, Completed");
}

}  // namespace
}  // namespace portico::tools::ctl
