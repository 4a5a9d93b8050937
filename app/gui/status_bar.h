// The window's status bar below the log: where the server listens, how many requests
// were answered and rejected (and, pointed at, the last refusals), how many enciphered
// blocks did not decipher, and when and from where the last request came. It repaints at most four
// times a second, and only when something it shows has changed, so that a burst of requests costs
// it nothing.
#pragma once

#include "app/core/request_handler.h"

#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace portico::gui {

class TStatusBar final : public QStatusBar {
 public:
  explicit TStatusBar(QWidget* Parent);

  // Counts one answered request (also one that never reaches the log): its time and peer
  // become the last request's, and one with a block or part that deciphered to nothing
  // counts as a decipher failure. The window's thread only.
  void CountAnswered(const app::TRequestRecord& Record);
  // A hook for http::TServerOptions::On_Rejected, for any thread: counts the requests
  // refused with a status (a connection lost before its reply is no refusal). It may
  // outlive the bar.
  std::function<void(const http::TRejection&)> RejectionCounter() const;
  // Keeps a request the server refused (a status other than 0; a lost one is not kept)
  // among the last Refusals_Shown, which Label_Rejected shows as its tool tip and when
  // clicked, one headless log line each, device text escaped. The window's thread only.
  void KeepRefusal(std::chrono::system_clock::time_point Time, const http::TRejection& Rejection);
  static constexpr std::size_t Refusals_Shown = 10;
  // Where the server listens (no addresses: stopped); shown at once.
  void ShowListening(const std::vector<std::string>& Addresses, std::uint16_t Port);
  // The web page's address, at the bar's right end (an empty Url: no page), and a button
  // that opens it in the desktop's browser with its token (which the bar never shows).
  void ShowWebPage(const std::string& Url, const std::string& Token = {});
  // How many devices are online, asked about once a second on the window's thread.
  void ShowDevicesOnline(std::function<std::size_t()> Online);
  // Shows the counts now if they changed since last shown; the timer calls it.
  void Refresh();

  QLabel* Label_Listening = nullptr;
  QLabel* Label_Answered = nullptr;
  QLabel* Label_Rejected = nullptr;
  QLabel* Label_Undeciphered = nullptr;
  QLabel* Label_Last_Request = nullptr;
  QLabel* Label_Web_Page = nullptr;
  QLabel* Label_Devices = nullptr;
  QPushButton* Button_Open_Page = nullptr;
  // How the button opens the page: the desktop's browser (a test looks instead).
  std::function<void(const std::string& Url)> Open_Url;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TCounts {
    std::uint64_t Answered = 0;
    std::uint64_t Rejected = 0;
    std::uint64_t Undeciphered = 0;
    bool operator==(const TCounts&) const = default;
  };
  void Show(const TCounts& Counts);

  TCounts FCounts;  // Rejected is read from FRejected when shown
  std::shared_ptr<std::atomic<std::uint64_t>> FRejected;
  std::chrono::system_clock::time_point FLast_Time;
  http::TConnectionInfo FLast_Peer;
  TCounts FShown_Counts;
  QTimer FRefresh;
  std::function<std::size_t()> FOnline;  // empty: no roster
  std::optional<std::size_t> FShown_Online;
  int FRefreshes = 0;                 // the devices are counted every fourth refresh
  std::string FPage_Address;          // with its token: what the button opens
  std::deque<std::string> FRefusals;  // the last ones kept, oldest first
};

}  // namespace portico::gui
