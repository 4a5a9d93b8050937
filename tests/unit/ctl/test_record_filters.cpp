#include "http/percent_coding.h"
#include "tools/ctl/record_filters.h"

#include <gtest/gtest.h>

namespace portico::tools::ctl {
namespace {

std::size_t RowOf(std::string_view Option) {
  for (std::size_t I = 0; I < Filter_Count; ++I)
    if (Filter_Options[I].Option == Option) return I;
  ADD_FAILURE() << "no filter " << Option;
  return 0;
}

TEST(RecordFilters, NoFilterIsAnEmptyQuery) { EXPECT_EQ(FilterQuery(TRecordFilters{}), ""); }

// A value must arrive as one value of its own parameter: no "&" or "=" may start
// another, no "#" or blank end the target, no line break split the request.
TEST(RecordFilters, HostileTextTravelsAsOneValueAndReadsBackUnchanged) {
  const std::string Hostile[] = {
      "a&device_id=9",
      "x=y",
      "50%",
      "S-1#frag",
      "one two",
      "line\r\nX-Bad: 1",
      "+plus",
      "\x1b[31mred",
      "\xe2\x80\xa8",
      "\xe2\x80\xae",
      std::string("nul\0byte", 8),
      "\xff\xfe",
      "/api/../x?",
      "caf\xc3\xa9",
  };
  for (const std::string& Text : Hostile) {
    SCOPED_TRACE(Text);
    TRecordFilters Filters;
    Filters.Values[RowOf("--session")] = Text;
    Filters.Values[RowOf("--text")] = Text;
    const std::string Query = FilterQuery(Filters);
    for (const char C : Query) {
      const bool Plain = (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') ||
                         (C >= 'A' && C <= 'Z') ||
                         std::string_view("-._~%&=").find(C) != std::string_view::npos;
      EXPECT_TRUE(Plain) << "byte " << static_cast<int>(static_cast<unsigned char>(C));
    }
    const std::size_t Amp = Query.find('&');
    ASSERT_NE(Amp, std::string::npos);
    EXPECT_EQ(Query.find('&', Amp + 1), std::string::npos) << Query;
    const std::string First = Query.substr(0, Amp);
    const std::string Second = Query.substr(Amp + 1);
    EXPECT_EQ(First.substr(0, First.find('=')), "session_id");
    EXPECT_EQ(http::PercentDecode(First.substr(First.find('=') + 1)), Text);
    EXPECT_EQ(Second.substr(0, Second.find('=')), "text");
    EXPECT_EQ(http::PercentDecode(Second.substr(Second.find('=') + 1)), Text);
  }
}

TEST(RecordFilters, TypeNamesBecomeTheNumberTheApiTakes) {
  TRecordFilters Filters;
  Filters.Values[RowOf("--type")] = "hmtLog_Record";
  EXPECT_EQ(CheckFilters(Filters), "");
  EXPECT_EQ(FilterQuery(Filters), "message_type=3");
}

TEST(RecordFilters, EachOptionHasItsOwnParameter) {
  for (std::size_t I = 0; I < Filter_Count; ++I)
    for (std::size_t J = I + 1; J < Filter_Count; ++J) {
      EXPECT_NE(Filter_Options[I].Option, Filter_Options[J].Option);
      EXPECT_NE(Filter_Options[I].Parameter, Filter_Options[J].Parameter);
    }
}

}  // namespace
}  // namespace portico::tools::ctl
