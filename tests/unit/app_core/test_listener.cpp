// The listener over loopback: start, stop, start again on another port, a port in use.
#include "app/core/listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace portico::app {
namespace {

// Whether something accepts connections on 127.0.0.1:Port.
bool Accepts(std::uint16_t Port) {
  // The kernel completes a connection as soon as the port listens, so true says that the port is
  // open, not that a request would be answered. On loopback a closed port refuses at once.
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(Port);
  const bool Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
  ::close(Fd);
  return Connected;
}

// The settings belong to the fixture and so outlive the listeners that the tests create from them.
class Listener : public testing::Test {
 protected:
  TSettingsSnapshot Settings;
};

TEST_F(Listener, StartsStopsAndStartsAgainOnAnotherPort) {
  TListener L(Settings);
  EXPECT_FALSE(L.Active());
  EXPECT_EQ(L.Port(), 0);
  EXPECT_TRUE(L.ListeningLine().empty());

  // Port 0 lets the system pick a free port, so the test cannot collide with another program;
  // Port() then tells which one it was.
  L.Start(0);
  const std::uint16_t First = L.Port();
  ASSERT_NE(First, 0);
  EXPECT_TRUE(L.Active());
  EXPECT_TRUE(Accepts(First));
  EXPECT_NE(L.ListeningLine().find("port " + std::to_string(First)), std::string::npos);

  L.Stop();
  EXPECT_FALSE(L.Active());
  EXPECT_FALSE(Accepts(First));

  L.Start(0);
  const std::uint16_t Second = L.Port();
  EXPECT_TRUE(Accepts(Second));
  // The system may hand out the same port again, and then First is rightly open.
  if (Second != First) {
    EXPECT_FALSE(Accepts(First)) << "only the new port listens";
  }
  L.Stop();
  L.Stop();  // a second stop does nothing
}

TEST_F(Listener, APortInUseFailsTheStartAndLeavesItInactive) {
  // Holder stays active to the end of the test, so its port is taken when L tries it.
  TListener Holder(Settings);
  Holder.Start(0);
  TListener L(Settings);
  try {
    L.Start(Holder.Port());
    ADD_FAILURE() << "the start did not fail";
  } catch (const std::system_error& E) {
    EXPECT_NE(std::string(E.what()).find(std::to_string(Holder.Port())), std::string::npos)
        << E.what();
  }
  EXPECT_FALSE(L.Active());
  EXPECT_EQ(L.Port(), 0);
}

}  // namespace
}  // namespace portico::app
