/*
 * Checks that DecodeRequest fills the named fields from query parameters or from a multipart body,
 * and keeps other names, such as door, as user parameters.
 */
#include "app/core/request_decoding.h"

#include <gtest/gtest.h>

namespace portico::app {
namespace {

TEST(RequestDecoding, PassesParametersAndBodyToTheProtocol) {
  http::TDeviceRequest Get;
  Get.RawHTTPCommand = u"GET /?Session_Id=A HTTP/1.1";
  Get.Params = {u"Session_Id=A", u"Card_Id=42", u"door=1"};
  const auto FromQuery = DecodeRequest(Get, u"", false);
  EXPECT_EQ(FromQuery->Params.Session_Id, u"A");
  EXPECT_EQ(FromQuery->Params.Card_Id, 42u);
  EXPECT_EQ(FromQuery->Params.User_Params.Values(u"door"), u"1");

  http::TDeviceRequest Post;
  Post.RawHTTPCommand = u"POST / HTTP/1.1";
  Post.Params = {u"door=2"};
  // The part named SA comes out as Session_Id, while door still comes from the query.
  Post.PostStream = "--XY\r\nContent-Disposition: form-data; name=\"SA\"\r\n\r\nB\r\n--XY--\r\n";
  const auto FromBody = DecodeRequest(Post, u"pw", false);
  EXPECT_EQ(FromBody->Params.Session_Id, u"B");
  EXPECT_EQ(FromBody->Params.User_Params.Values(u"door"), u"2");
}

}  // namespace
}  // namespace portico::app
