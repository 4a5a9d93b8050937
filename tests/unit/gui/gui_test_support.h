// What the window's tests share: a fixture owning one window whose error boxes are
// caught, free ports, and a loopback client that runs on its own thread while the
// window's event loop turns.
#pragma once

#include "app/gui/form_main.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

namespace portico::gui::test {

// A port that was free a moment ago (bound to 0, then released).
std::uint16_t FreePort();

// Whether binding Port on 0.0.0.0 is refused to this process for lack of privileges (a
// port below 1024 needs root or the CAP_NET_BIND_SERVICE capability). Holds nothing.
bool BindDenied(std::uint16_t Port);

// A socket listening on 127.0.0.1 and 0.0.0.0's port, holding it while it lives.
class TPortHolder {
 public:
  TPortHolder();
  ~TPortHolder();
  std::uint16_t Port() const { return FPort; }

 private:
  int FSocket = -1;
  std::uint16_t FPort = 0;
};

// Sends Request_Bytes to 127.0.0.1:Port on a thread of its own and gives everything the
// server sent until it closed (empty when it closed without a reply).
std::future<std::string> SendAsync(std::uint16_t Port, std::string Request_Bytes);
// Sends Request_Bytes to 127.0.0.1:Port and closes the connection at once, reading
// nothing: a request cut short.
void SendAndClose(std::uint16_t Port, const std::string& Request_Bytes);
// A GET of Target closing the connection after the reply.
std::string GetRequest(const std::string& Target);
// A card read (Card_Id 4242) sent as an enciphered block, as the device sends it with
// password "pw"; the connection closes after the reply.
std::string EncipheredCardRead();

// Turns the event loop until Done is ready or Limit has passed; true when ready.
bool WaitWhileProcessingEvents(std::future<std::string>& Done,
                               std::chrono::milliseconds Limit = std::chrono::seconds(10));

class TFormMainTest : public testing::Test {
 protected:
  void SetUp() override;
  // Destroys the window and fails when a top-level window is left behind.
  void TearDown() override;

  // Sets the port field to a free port and clicks Listen; fails the test if it does
  // not listen.
  std::uint16_t Listen();
  // Sends one request and waits for its reply, turning the event loop meanwhile, and
  // then, when it was answered, for the window to have shown it.
  std::string Exchange(std::uint16_t Port, const std::string& Request_Bytes);
  // Turns the event loop until the window has shown Count answered requests in all.
  bool WaitUntilShown(int Count, std::chrono::milliseconds Limit = std::chrono::seconds(5));

  std::unique_ptr<TFormMain> Form;
  int Shown = 0;       // answered requests the window has shown
  QStringList Errors;  // messages the window would have shown in its error box
};

}  // namespace portico::gui::test
