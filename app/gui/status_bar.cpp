#include "app/gui/status_bar.h"

#include "app/core/entry_header.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QToolTip>
#include <QUrl>

#include <chrono>

namespace portico::gui {
namespace {

// Often enough to look live, rarely enough to cost nothing under a burst.
constexpr int Refresh_Ms = 250;

QLabel* AddLabel(QStatusBar& Bar, const char* Name) {
  auto* Label = new QLabel(&Bar);
  Label->setObjectName(QString::fromLatin1(Name));
  Bar.addWidget(Label);
  return Label;
}

}  // namespace

TStatusBar::TStatusBar(QWidget* Parent)
    : QStatusBar(Parent), FRejected(std::make_shared<std::atomic<std::uint64_t>>(0)) {
  setObjectName(QStringLiteral("Status_Bar"));
  setSizeGripEnabled(false);
  Label_Listening = AddLabel(*this, "Label_Listening");
  Label_Answered = AddLabel(*this, "Label_Answered");
  Label_Rejected = AddLabel(*this, "Label_Rejected");
  Label_Rejected->installEventFilter(this);  // a click shows the last refusals too
  Label_Undeciphered = AddLabel(*this, "Label_Undeciphered");
  Label_Last_Request = AddLabel(*this, "Label_Last_Request");
  Label_Devices = AddLabel(*this, "Label_Devices");
  Label_Devices->hide();
  Label_Web_Page = new QLabel(this);
  Label_Web_Page->setObjectName(QStringLiteral("Label_Web_Page"));
  Label_Web_Page->setTextInteractionFlags(Qt::TextSelectableByMouse);
  addPermanentWidget(Label_Web_Page);
  Label_Web_Page->hide();
  // Open the page: in the desktop's browser, already holding the page's token.
  Button_Open_Page = new QPushButton(QStringLiteral("Sayfayı aç"), this);
  Button_Open_Page->setObjectName(QStringLiteral("Button_Open_Page"));
  Button_Open_Page->setToolTip(
      QStringLiteral("Web sayfasını tarayıcıda açar; sayfa komut kuyruğunu kullanabilir"));
  addPermanentWidget(Button_Open_Page);
  Button_Open_Page->hide();
  Open_Url = [](const std::string& Url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(Url)));
  };
  connect(Button_Open_Page, &QPushButton::clicked, this, [this] { Open_Url(FPage_Address); });
  ShowListening({}, 0);
  Show(FCounts);
  connect(&FRefresh, &QTimer::timeout, this, [this] { Refresh(); });
  FRefresh.start(Refresh_Ms);
}

void TStatusBar::ShowWebPage(const std::string& Url, const std::string& Token) {
  // Web page: the address to open in a browser (selectable, to copy it).
  Label_Web_Page->setText(QStringLiteral("Web sayfası: %1").arg(QString::fromStdString(Url)));
  Label_Web_Page->setVisible(!Url.empty());
  FPage_Address = Token.empty() ? Url : Url + "#token=" + Token;
  Button_Open_Page->setVisible(!Url.empty());
}

void TStatusBar::ShowDevicesOnline(std::function<std::size_t()> Online) {
  FOnline = std::move(Online);
  FShown_Online.reset();
  Label_Devices->setVisible(static_cast<bool>(FOnline));
  Refresh();
}

void TStatusBar::CountAnswered(const app::TRequestRecord& Record) {
  ++FCounts.Answered;
  if (Record.Handled && Record.Handled->Summary.Undeciphered > 0) ++FCounts.Undeciphered;
  // Put into words only when shown: a burst pays for one text, not one per request.
  FLast_Time = Record.Time_Received;
  FLast_Peer = Record.Connection;
}

std::function<void(const http::TRejection&)> TStatusBar::RejectionCounter() const {
  return [Rejected = FRejected](const http::TRejection& Rejection) {
    if (Rejection.Status != 0) Rejected->fetch_add(1, std::memory_order_relaxed);
  };
}

void TStatusBar::KeepRefusal(std::chrono::system_clock::time_point Time,
                             const http::TRejection& Rejection) {
  if (Rejection.Status == 0) return;  // not counted as refused either
  FRefusals.push_back(app::RejectionLine(Time, Rejection));
  if (FRefusals.size() > Refusals_Shown) FRefusals.pop_front();
  QStringList Lines;
  for (const std::string& Line : FRefusals) Lines << QString::fromStdString(Line).toHtmlEscaped();
  // Rich text, so that the lines keep their double blanks and a device's "<" stays text;
  // control characters are escaped in the lines already.
  // The last refused requests, the latest last.
  Label_Rejected->setToolTip(
      QStringLiteral("<p style=\"white-space:pre\"><b>Son reddedilen istekler</b><br>%1</p>")
          .arg(Lines.join(QStringLiteral("<br>"))));
}

bool TStatusBar::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Label_Rejected && Event->type() == QEvent::MouseButtonRelease &&
      !Label_Rejected->toolTip().isEmpty()) {
    QToolTip::showText(Label_Rejected->mapToGlobal(QPoint(0, 0)), Label_Rejected->toolTip(),
                       Label_Rejected);
    return true;
  }
  return QStatusBar::eventFilter(Watched, Event);
}

void TStatusBar::ShowListening(const std::vector<std::string>& Addresses, std::uint16_t Port) {
  if (Addresses.empty()) {
    Label_Listening->setText(QStringLiteral("Durdu"));  // stopped
    return;
  }
  QStringList Listened;
  for (const std::string& Address : Addresses) Listened << QString::fromStdString(Address);
  // Listening on: the addresses and the port.
  Label_Listening->setText(
      QStringLiteral("Dinleniyor: %1 port %2").arg(Listened.join(QStringLiteral(", "))).arg(Port));
}

void TStatusBar::Refresh() {
  TCounts Counts = FCounts;
  Counts.Rejected = FRejected->load(std::memory_order_relaxed);
  // The roster counts its devices under its lock: once a second, or as soon as a request
  // was answered, is live enough.
  const bool Answered = Counts.Answered != FShown_Counts.Answered;
  if (FOnline && (Answered || FRefreshes++ % 4 == 0 || !FShown_Online)) {
    const std::size_t Online = FOnline();
    if (Online != FShown_Online) {
      // Devices online.
      Label_Devices->setText(QStringLiteral("Çevrimiçi cihaz: %1").arg(Online));
      FShown_Online = Online;
    }
  }
  // The last request changes only with the answered count.
  if (Counts != FShown_Counts) Show(Counts);
}

void TStatusBar::Show(const TCounts& Counts) {
  // Answered, rejected, not deciphered.
  Label_Answered->setText(QStringLiteral("Yanıtlanan: %1").arg(Counts.Answered));
  Label_Rejected->setText(QStringLiteral("Reddedilen: %1").arg(Counts.Rejected));
  Label_Undeciphered->setText(QStringLiteral("Çözülemeyen: %1").arg(Counts.Undeciphered));
  Label_Last_Request->setVisible(Counts.Answered > 0);
  if (Counts.Answered > 0) {
    const auto Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(FLast_Time.time_since_epoch());
    // The last request: its time and peer.
    Label_Last_Request->setText(
        QStringLiteral("Son istek: %1 %2")
            .arg(QDateTime::fromMSecsSinceEpoch(Ms.count()).toString(QStringLiteral("HH:mm:ss")),
                 QString::fromStdString(app::PeerText(FLast_Peer))));
  }
  FShown_Counts = Counts;
}

}  // namespace portico::gui
