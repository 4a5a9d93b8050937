/*
 * Supplies the window's tests with ports, raw loopback clients and the fixture that owns the
 * window. The client of SendAsync makes its blocking socket calls on a thread of its own, while
 * the test's thread turns Qt's event loop so that the window's work goes on. The window's
 * callbacks change Shown and Errors, which the waiting loops and the tests read. Form exists only
 * between SetUp and TearDown, and Listen has to come before an Exchange, which needs its port.
 */
#include "tests/unit/gui/gui_test_support.h"

#include "tools/device/device_request_builder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace portico::gui::test {
namespace {

// The caller owns the descriptor returned; on failure it is -1, nothing is left open and Bound is
// untouched.
int BoundSocket(std::uint16_t Port, bool Listening, std::uint16_t& Bound) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_ANY);
  Address.sin_port = htons(Port);
  if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      (Listening && ::listen(Fd, 1) != 0)) {
    if (Fd >= 0) ::close(Fd);
    return -1;
  }
  // With Port 0 the system picks the port during bind, so the number has to be read back from the
  // socket.
  socklen_t Length = sizeof Address;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
  Bound = ntohs(Address.sin_port);
  return Fd;
}

}  // namespace

// Gives 0 when no socket could be bound, because Port then keeps its first value.
std::uint16_t FreePort() {
  std::uint16_t Port = 0;
  const int Fd = BoundSocket(0, false, Port);
  if (Fd >= 0) ::close(Fd);
  return Port;
}

bool BindDenied(std::uint16_t Port) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_ANY);
  Address.sin_port = htons(Port);
  // errno is read right after bind, before close can overwrite it. A bind that fails for another
  // reason, such as a port in use, gives false.
  const bool Denied =
      ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 && errno == EACCES;
  ::close(Fd);
  return Denied;
}

TPortHolder::TPortHolder() { FSocket = BoundSocket(0, true, FPort); }
TPortHolder::~TPortHolder() {
  if (FSocket >= 0) ::close(FSocket);
}

std::future<std::string> SendAsync(std::uint16_t Port, std::string Request_Bytes) {
  // The async policy is needed: a deferred task would never report ready to
  // WaitWhileProcessingEvents. The bytes move into the task, so the caller's string need not
  // outlive the call.
  return std::async(std::launch::async, [Port, Bytes = std::move(Request_Bytes)] {
    const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(Port);
    // A server that never answers must not keep the test (or the future's destructor).
    const timeval Limit{15, 0};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    std::string Received;
    if (::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
        ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(Bytes.size())) {
      char Buffer[4096];
      // Ends at 0, when the server closes, or at -1, on an error or the receive limit; what came
      // before is still returned. The limit applies to each recv, not to the whole reply.
      for (ssize_t N; (N = ::recv(Fd, Buffer, sizeof Buffer, 0)) > 0;)
        Received.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Fd);
    return Received;
  });
}

void SendAndClose(std::uint16_t Port, const std::string& Request_Bytes) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Address.sin_port = htons(Port);
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0)
    ::send(Fd, Request_Bytes.data(), Request_Bytes.size(), MSG_NOSIGNAL);
  ::close(Fd);
}

// "Connection: close" lets the read loop of SendAsync end with the reply instead of at its receive
// limit.
std::string GetRequest(const std::string& Target) {
  return "GET " + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

std::string EncipheredCardRead() {
  tools::TBuildOptions Options;
  Options.Form = tools::TDeviceForm::Block;
  Options.Crypto = true;
  Options.Password = u"pw";
  http::TBeastRequest Request = tools::BuildDeviceRequest(
      {{u"Message_Type", u"1"}, {u"Card_Id", u"4242"}}, Options, tools::TRequestTarget{});
  Request.keep_alive(false);  // the test's client reads until the server closes
  return tools::SerializeRequest(Request);
}

bool WaitWhileProcessingEvents(std::future<std::string>& Done, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  // Polls with a zero wait, since blocking on the future would stop the event loop. Readiness is
  // tested before the deadline, so a reply that is there counts even when late.
  while (Done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > End) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TFormMainTest::SetUp() {
  Form = std::make_unique<TFormMain>();
  // Both callbacks capture the fixture, so the window must not outlive Shown and Errors.
  Form->SetErrorReporter([this](QWidget*, const QString& Message) { Errors.append(Message); });
  Form->SetOnHandled([this] { ++Shown; });
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
}

void TFormMainTest::TearDown() {
  // Form is declared before Shown and Errors, so the fixture's own destruction would end it after
  // them; the reset here ends it while both still exist. Widgets handed to deleteLater are then
  // deleted too, before the search for leftovers.
  Form.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QWidgetList Left = QApplication::topLevelWidgets();
  for (const QWidget* Widget : Left)
    ADD_FAILURE() << "top-level window left behind: " << Widget->metaObject()->className() << " "
                  << Widget->objectName().toStdString();
}

// Call it only while the window is stopped, because the same button stops a listening one.
std::uint16_t TFormMainTest::Listen() {
  // The window takes no port 0, so a port found free is taken a moment later; another
  // process may have taken it meanwhile, and then the next free one is tried.
  constexpr int Attempts = 5;
  std::uint16_t Port = 0;
  for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
    Port = FreePort();
    const qsizetype Errors_Before = Errors.size();
    Form->Edit_Port->setText(QString::number(Port));
    QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);
    if (Form->ListeningState() == 1) break;
    // Drops the messages of a failed attempt that will be repeated. Attempts 0 to 3 are cleaned
    // up; the last, 4, keeps its message for the expectation below.
    if (Attempt + 1 < Attempts) Errors.remove(Errors_Before, Errors.size() - Errors_Before);
  }
  EXPECT_EQ(Form->ListeningState(), 1) << Errors.join(u'\n').toStdString();
  EXPECT_EQ(Form->ListeningPort(), Port);
  return Port;
}

std::string TFormMainTest::Exchange(std::uint16_t Port, const std::string& Request_Bytes) {
  // Taken before sending, because Shown can already rise while the reply is awaited.
  const int Shown_Before = Shown;
  std::future<std::string> Reply = SendAsync(Port, Request_Bytes);
  EXPECT_TRUE(WaitWhileProcessingEvents(Reply)) << "no reply within the limit";
  // After a timeout get() would block, so an empty string is returned.
  if (Reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {};
  std::string Received = Reply.get();
  // The window shows what was answered once the reply has left.
  if (Received.rfind("HTTP/1.1 200", 0) == 0) {
    EXPECT_TRUE(WaitUntilShown(Shown_Before + 1)) << "answered but not shown";
  }
  return Received;
}

// Count is a total since SetUp, not a number of further requests, which is why Exchange passes its
// earlier count plus one.
bool TFormMainTest::WaitUntilShown(int Count, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (Shown < Count) {
    if (std::chrono::steady_clock::now() > End) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace portico::gui::test
