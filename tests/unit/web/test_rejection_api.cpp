// /api/rejections over loopback: the refused and lost requests newest first, by kind and
// a page at a time, the reasons a peer put text in coming back as one line, and bad
// parameters refused.
#include "web_fixture.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace portico::web::test {
namespace {

using nlohmann::json;

// Keeps the order in which the reply lists the rows, so comparing the result with a literal vector
// checks the sorting as well as the selection. A missing key makes at() throw, which fails the
// test instead of passing for an empty page.
std::vector<std::int64_t> Ids(const json& Page) {
  std::vector<std::int64_t> Ids;
  for (const auto& Row : Page.at("rejections")) Ids.push_back(Row.at("Id").get<std::int64_t>());
  return Ids;
}

class RejectionApiTest : public WebTest {
 protected:
  void SetUp() override {
    StartServer();
    // 1, 3 and 5 refused, 2 and 4 lost.
    for (unsigned Status : {405u, 0u, 413u, 0u, 431u}) {
      // Id is left unset: the tests count on each test's fresh Book numbering these rows 1 to 5 in
      // the order of the calls. Adding or reordering a status shifts the ids expected below.
      records::TRejectionRow Row;
      Row.Time_Received = "2027-01-04T12:00:00.123Z";
      Row.Peer_Address = "127.0.0.1";
      Row.Peer_Port = 40000;
      Row.Status = Status;
      Row.Reason = Status == 0 ? "connection closed within a request" : "refused";
      Book.KeepRejection(Row);
    }
  }
};

TEST_F(RejectionApiTest, PagesByKindNewestFirst) {
  struct {
    const char* Query;
    std::vector<std::int64_t> Ids;
    // True only when older rows of the same kind remain after the page. With limit=2 and before=4
    // the page is 3 and 2, and 1 is still to come; with before=3 and kind=rejected only 1 matches,
    // so nothing follows.
    bool More;
  } const Cases[] = {
      {"", {5, 4, 3, 2, 1}, false},
      {"?kind=rejected", {5, 3, 1}, false},
      {"?kind=lost", {4, 2}, false},
      {"?kind=", {5, 4, 3, 2, 1}, false},
      {"?limit=2", {5, 4}, true},
      {"?limit=2&before=4", {3, 2}, true},
      {"?limit=2&before=3&kind=rejected", {1}, false},
      {"?before=1", {}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Query);
    const auto Reply = Get(std::string("/api/rejections") + C.Query);
    ASSERT_EQ(Reply.result_int(), 200) << Reply.body();
    const json Page = json::parse(Reply.body());
    EXPECT_EQ(Ids(Page), C.Ids);
    EXPECT_EQ(Page.at("more"), C.More);
  }
}

TEST_F(RejectionApiTest, ARowHoldsItsFieldsByTheirNames) {
  const json Page = json::parse(Get("/api/rejections?limit=2").body());
  // Compares the whole object, so an added, missing or renamed field fails here, while the order
  // of the keys does not matter.
  EXPECT_EQ(Page.at("rejections").at(0), (json{{"Id", 5},
                                               {"Time_Received", "2027-01-04T12:00:00.123Z"},
                                               {"Peer_Address", "127.0.0.1"},
                                               {"Peer_Port", 40000},
                                               {"Status", 431},
                                               {"Kind", "rejected"},
                                               {"Reason", "refused"}}));
  EXPECT_EQ(Page.at("rejections").at(1).at("Kind"), "lost");
  EXPECT_EQ(Page.at("rejections").at(1).at("Status"), 0);
}

TEST_F(RejectionApiTest, AReasonWithThePeersTextIsOneLineAndBounded) {
  records::TRejectionRow Row;
  Row.Status = 405;
  // The byte 0xFF can never occur in valid UTF-8, so it could not go into JSON as it stands. The
  // long tail pushes the reason past its bound.
  Row.Reason = "method P\nUT\x1b[31m\xff not allowed" + std::string(100000, 'x');
  const std::int64_t Id = Book.KeepRejection(Row);
  const json Page = json::parse(Get("/api/rejections?limit=1").body());
  ASSERT_EQ(Ids(Page), (std::vector<std::int64_t>{Id}));
  const std::string Reason = Page.at("rejections").at(0).at("Reason");
  EXPECT_EQ(Reason.find_first_of("\n\x1b"), std::string::npos) << Reason;
  // The doubled backslashes stand for single ones in the parsed reason: the line feed has become a
  // backslash and an n. rfind from position 0 tests the prefix only, since the tail is cut.
  EXPECT_EQ(Reason.rfind("method P\\nUT\\x1B[31m\\xFF not allowed", 0), 0u) << Reason;
  EXPECT_LE(Reason.size(), records::Max_Reason_Bytes + 3);
  // The row was kept without a time, yet the reply must carry one.
  EXPECT_FALSE(Page.at("rejections").at(0).at("Time_Received").get<std::string>().empty());
}

TEST_F(RejectionApiTest, BadParametersAreRefusedWithTheReason) {
  // In turn: an unknown kind, a limit below and one above the range, a before that is too small
  // and one that is no number, a parameter given twice, and a name this route does not take.
  for (const char* Query : {"?kind=refused", "?limit=0", "?limit=501", "?before=0", "?before=x",
                            "?limit=1&limit=2", "?session_id=S"}) {
    SCOPED_TRACE(Query);
    const auto Reply = Get(std::string("/api/rejections") + Query);
    EXPECT_EQ(Reply.result_int(), 400);
    EXPECT_TRUE(json::parse(Reply.body()).contains("error"));
  }
  EXPECT_EQ(Request("PUT", "/api/rejections").result_int(), 405);
  EXPECT_EQ(Request("HEAD", "/api/rejections").result_int(), 200);
}

}  // namespace
}  // namespace portico::web::test
