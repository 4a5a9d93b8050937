#include "app/gui/form_main.h"

#include "app/core/entry_header.h"
#include "app/core/log_sink.h"
#include "app/gui/log_view.h"
#include "app/gui/qt_window_thread.h"
#include "app/gui/status_bar.h"
#include "app/gui/strip_layout.h"
#include "app/gui/text_box_log.h"
#include "text/text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <utility>

namespace portico::gui {
namespace {

constexpr const char* Tag_Property = "Tag";

// A font by name, or else the first of the stand-ins present, or else the closest face
// of the same kind.
QFont FontOrNearest(const QStringList& Families, QFont::StyleHint Kind, int Pixel_Size) {
  QFont Font;
  Font.setFamilies(Families);
  Font.setStyleHint(Kind);
  Font.setPixelSize(Pixel_Size);
  return Font;
}

// A control of a strip, at its drawn place; the strip's layout keeps it there while the
// strip is wide enough.
template <typename TWidget>
TWidget* Place(TStripLayout& Strip, const char* Name, int Left, int Top, int Width, int Height,
               TStripLayout::TKind Kind = TStripLayout::TKind::Fixed) {
  auto* Widget = new TWidget(Strip.parentWidget());
  Widget->setObjectName(QString::fromLatin1(Name));
  Strip.AddControl(Widget, QRect(Left, Top, Width, Height), Kind);
  return Widget;
}

void ShowErrorBox(QWidget* Parent, const QString& Message) {
  QMessageBox::critical(Parent, Parent->windowTitle(), Message);
}

}  // namespace

TFormMain::TFormMain(const app::TProgramOptions& Options, QWidget* Parent,
                     app::TRecordKeeping* Records, app::TCommandKeeping* Commands,
                     app::TDeviceWatch* Devices)
    : QWidget(Parent),
      FWindow_Thread(std::make_unique<TQtWindowThread>()),
      FRecords(Records != nullptr && Records->Active() ? Records : nullptr),
      FCommand_Queue(Commands != nullptr ? Commands->Shared() : nullptr),
      FDevices(Devices),
      FReport_Error(ShowErrorBox) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Portico_Sample - Portico test server"));
  // A condensed face stands in best for Tahoma, which is narrower than most sans faces.
  setFont(FontOrNearest({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                         QStringLiteral("Liberation Sans Narrow")},
                        QFont::SansSerif, 11));
  resize(1167, 660);
  CreateControls();
  CreateReplyCommandControls();
  Status_Bar = new TStatusBar(this);
  layout()->addWidget(Status_Bar);
  FLog = std::make_unique<TTextBoxLog>(*TextBox);
  FAnswered = std::make_unique<TAnsweredQueue>(
      [this](TAnsweredQueue::TBatch Batch) { ShowAnswered(std::move(Batch)); });
  ApplyOptions(Options);
  UpdateSettings();
  // A failure that escaped a thread is said in the log, not swallowed.
  const auto Report_Failure = [this](const std::string& What) {
    QMetaObject::invokeMethod(
        this, [this, What] { FLog->Add(FromUtf8("-- unexpected failure: " + What)); },
        Qt::QueuedConnection);
  };
  FWindow_Thread->SetReportFailure(Report_Failure);
  app::TListenerOptions Listener_Options = Options.Listener;
  Listener_Options.Server.Report_Failure = Report_Failure;
  // Heard on an I/O thread: counted at once, and on its way to the log (and the status
  // bar's last refusals) as answered requests go, without waiting for this thread.
  Listener_Options.Server.On_Rejected = [Count = Status_Bar->RejectionCounter(), Records = FRecords,
                                         Answered =
                                             FAnswered.get()](const http::TRejection& Rejection) {
    Count(Rejection);
    if (Records != nullptr) Records->KeepRejection(Rejection);
    Answered->PushRefusal({std::chrono::system_clock::now(), Rejection});
  };
  if (FRecords) Status_Bar->ShowWebPage(FRecords->Web_Url(), FRecords->Web_Token());
  if (FDevices)
    Status_Bar->ShowDevicesOnline([Devices = FDevices] { return Devices->Roster().Online(); });
  // A device's change of state reaches this thread as its line; the form may be gone by
  // then (the watch outlives it), which the guard tells.
  if (FDevices)
    FDevices->Listen([Form = QPointer<TFormMain>(this)](const devices::TDeviceEvent& Event) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [Form, Line = app::DeviceEventLine(Event)] {
            if (Form) Form->ShowDeviceEvent(Line);
          },
          Qt::QueuedConnection);
    });
  // Shown once answered: the window's thread gets the record when the reply has left, the
  // records their row and the roster its device's observation.
  FListener = std::make_unique<app::TListener>(
      FSettings, Listener_Options,
      [Answered = FAnswered.get(), Records = FRecords,
       Devices = FDevices](app::TRequestRecord&& Record) {
        std::optional<devices::TDeviceObservation> Seen = app::TDeviceWatch::Prepare(Record);
        std::optional<records::TStoredRecord> Row;
        if (Records != nullptr) Row = Records->Prepare(Record);
        return app::TAfterReply([Answered, Records, Devices, Record = std::move(Record),
                                 Row = std::move(Row), Seen](http::TNextRead& Next_Read) mutable {
          std::int64_t Id = 0;
          if (Row) Id = Records->Keep(std::move(*Row), Next_Read);
          if (Seen) Devices->Keep(*Seen);
          // The command queue hears what the reply carried before the record goes to the
          // window's thread.
          if (Record.Handled)
            Record.Handled->Commands.ReplySent(Id, std::chrono::system_clock::now());
          Answered->Push(std::move(Record));
        });
      });
}

void TFormMain::ShowAnswered(TAnsweredQueue::TBatch Batch) {
  for (TAnsweredQueue::TItem& Item : Batch.Items) {
    // Counted here, as it arrives: a later entry's clear switch may keep it from the log.
    if (auto* Record = std::get_if<app::TRequestRecord>(&Item)) {
      Status_Bar->CountAnswered(*Record);
      FUnshown.emplace_back(std::move(*Record));
    } else {
      auto& Refusal = std::get<TRefusal>(Item);
      Status_Bar->KeepRefusal(Refusal.Time, Refusal.Rejection);
      FUnshown.emplace_back(std::move(Refusal));
    }
  }
  if (Batch.Refusals_Dropped > 0) FUnshown.emplace_back(TRefusalsDropped{Batch.Refusals_Dropped});
  ShowUnshown(false);
}

void TFormMain::ShowUnshown(bool All) {
  FShow_Pending = false;
  // The time one turn of the event loop may spend on the log.
  constexpr qint64 Turn_Budget_Ms = 25;
  // What a later entry's clear switch empties away would never be seen: start at the last
  // answered entry that empties the log. A refusal never empties it.
  std::size_t Shown = 0;
  for (std::size_t i = FUnshown.size(); i-- > 0;) {
    const auto* Record = std::get_if<app::TRequestRecord>(&FUnshown[i]);
    if (Record != nullptr && Record->Handled && Record->Handled->Clear_Log) {
      Shown = i;
      break;
    }
  }
  const std::size_t End =
      All ? FUnshown.size() : std::min(FUnshown.size(), Shown + FEntries_Per_Turn);
  const bool Header_Lines = Check_Header_Lines->isChecked();
  std::size_t Answered = 0;  // of those up to End, cleared away ones included
  for (std::size_t i = 0; i < End; ++i)
    Answered += std::holds_alternative<app::TRequestRecord>(FUnshown[i]) ? 1 : 0;
  QElapsedTimer Spent;
  Spent.start();
  {
    app::TLogUpdate Update(*FLog);
    for (std::size_t i = Shown; i < End; ++i) {
      if (const auto* Record = std::get_if<app::TRequestRecord>(&FUnshown[i])) {
        if (!Record->Handled) continue;
        const Text Header_Line = Header_Lines ? FromUtf8(app::EntryHeaderLine(*Record)) : Text();
        app::ShowEntry(*FLog, *Record->Handled, Header_Line);
        app::ShowNotices(*FLog, *Record->Handled);
      } else if (Header_Lines) {
        // Beside the header lines, the line the headless log writes for a request refused
        // or lost. Without them the log holds entries only, and the status bar the count
        // and the last refusals.
        if (const auto* Refusal = std::get_if<TRefusal>(&FUnshown[i]))
          FLog->Add(FromUtf8(app::RejectionLine(Refusal->Time, Refusal->Rejection)));
        else
          FLog->Add(FromUtf8("-- " + std::to_string(std::get<TRefusalsDropped>(FUnshown[i]).Count) +
                             " more refused or lost requests not shown: too many at once"));
      }
    }
  }
  // Next turn, as many entries as fit in the budget at the pace of this one.
  const std::size_t Entries = End - Shown;
  if (!All && Entries > 0) {
    const double Ms_Per_Entry = std::max<double>(
        0.001, static_cast<double>(Spent.elapsed()) / static_cast<double>(Entries));
    FEntries_Per_Turn = std::clamp<std::size_t>(
        static_cast<std::size_t>(Turn_Budget_Ms / Ms_Per_Entry), 16, 1 << 16);
  }
  FUnshown.erase(FUnshown.begin(), FUnshown.begin() + static_cast<std::ptrdiff_t>(End));
  ShowCaptureStatus();
  for (std::size_t i = 0; i < Answered; ++i) {
    // A copy: the observer may replace itself while it runs.
    if (const std::function<void()> On_Handled = FOn_Handled) On_Handled();
  }
  if (!FUnshown.empty() && !FShow_Pending) {
    FShow_Pending = true;
    QTimer::singleShot(0, this, [this] { ShowUnshown(false); });
  }
}

TFormMain::~TFormMain() {
  StopListening();
  if (FDevices) FDevices->Listen(nullptr);
}

void TFormMain::ShowDeviceEvent(const std::string& Line) {
  // Said beside the entries' header lines, like them.
  if (Check_Header_Lines->isChecked()) FLog->Add(FromUtf8(Line));
}

// The strip's controls one after another, as the window lays them out left to right: long,
// but each is a few lines of its own.
void TFormMain::CreateControls() {
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(46);
  Layout->addWidget(Panel2);
  // Where the face at hand is wider than the one these places were drawn for, or the
  // screen narrower, the strip's layout moves and shrinks captions rather than cutting them.
  auto* Strip = new TStripLayout(Panel2);

  Edit_Port = Place<QLineEdit>(*Strip, "Edit_Port", 11, 12, 45, 21);
  Edit_Port->setText(QStringLiteral("80"));
  Edit_Port->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit_Port));

  Btn_Listen = Place<QPushButton>(*Strip, "Btn_Listen", 64, 10, 90, 25);
  Btn_Listen->setText(QStringLiteral("Listen"));
  Btn_Listen->setProperty(Tag_Property, 0);
  connect(Btn_Listen, &QPushButton::clicked, this, [this] { Btn_ListenClick(); });

  Btn_Clear_TextBox = Place<QPushButton>(*Strip, "Btn_Clear_TextBox", 195, 10, 75, 25);
  Btn_Clear_TextBox->setText(QStringLiteral("Clear"));
  connect(Btn_Clear_TextBox, &QPushButton::clicked, this, [this] { Btn_Clear_TextBoxClick(); });

  Label1 = Place<QLabel>(*Strip, "Label1", 324, 17, 81, 13, TStripLayout::TKind::Caption_Before);
  Label1->setText(QStringLiteral("Device Password"));

  Edit_Password = Place<QLineEdit>(*Strip, "Edit_Password", 412, 12, 93, 21);
  Edit_Password->setMaxLength(static_cast<int>(app::Window_Password_Length));
  Edit_Password->setEchoMode(QLineEdit::Password);
  Edit_Password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  Edit_Password->installEventFilter(this);

  Check_Response_Delay = Place<QCheckBox>(*Strip, "Check_Response_Delay", 568, 16, 85, 17,
                                          TStripLayout::TKind::Caption_Before);
  Check_Response_Delay->setText(QStringLiteral("Geç yanıt ver"));

  Edit_Response_Delay_Duration =
      Place<QLineEdit>(*Strip, "Edit_Response_Delay_Duration", 653, 12, 55, 21);
  Edit_Response_Delay_Duration->setText(QStringLiteral("1"));
  Edit_Response_Delay_Duration->setMaxLength(8);
  Edit_Response_Delay_Duration->setAlignment(Qt::AlignRight);
  Edit_Response_Delay_Duration->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]*")), Edit_Response_Delay_Duration));
  Edit_Response_Delay_Duration->installEventFilter(this);

  Label2 = Place<QLabel>(*Strip, "Label2", 712, 18, 11, 13, TStripLayout::TKind::Caption);
  Label2->setText(QStringLiteral("sn"));

  Check_Crypto_Enable = Place<QCheckBox>(*Strip, "Check_Crypto_Enable", 856, 16, 105, 17,
                                         TStripLayout::TKind::Caption);
  Check_Crypto_Enable->setText(QStringLiteral("Kriptolu işlem yap"));

  Check_Clear_List =
      Place<QCheckBox>(*Strip, "Check_Clear_List", 1008, 16, 143, 17, TStripLayout::TKind::Caption);
  Check_Clear_List->setText(QStringLiteral("Her mesajda listeyi boşalt"));
  Check_Clear_List->setChecked(true);

  TextBox = new TLogView(this);
  TextBox->setObjectName(QStringLiteral("TextBox"));
  TextBox->setFont(FontOrNearest({QStringLiteral("Courier New")}, QFont::TypeWriter, 12));
  TextBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Layout->addWidget(TextBox, 1);
  CreateCaptureControls();

  // The log first, then the strip in the operator's order.
  QWidget* Order[] = {TextBox,
                      Edit_Port,
                      Btn_Listen,
                      Btn_Clear_TextBox,
                      Check_Clear_List,
                      Check_Crypto_Enable,
                      Edit_Password,
                      Check_Response_Delay,
                      Edit_Response_Delay_Duration};
  for (std::size_t i = 1; i < std::size(Order); ++i) setTabOrder(Order[i - 1], Order[i]);

  // The server's threads read the settings as a snapshot; it follows every change here.
  for (QLineEdit* Edit : {Edit_Password, Edit_Response_Delay_Duration})
    connect(Edit, &QLineEdit::textChanged, this, [this] { UpdateSettings(); });
  for (QCheckBox* Check : {Check_Response_Delay, Check_Crypto_Enable, Check_Clear_List})
    connect(Check, &QCheckBox::toggled, this, [this] { UpdateSettings(); });
}

void TFormMain::CreateReplyCommandControls() {
  // A strip of its own under the first one, so the first keeps its drawn positions.
  Panel_Reply_Commands = new QWidget(this);
  Panel_Reply_Commands->setObjectName(QStringLiteral("Panel_Reply_Commands"));
  Panel_Reply_Commands->setFixedHeight(30);
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, Panel_Reply_Commands);
  auto* Strip = new TStripLayout(Panel_Reply_Commands);

  Label_Reply_Commands = Place<QLabel>(*Strip, "Label_Reply_Commands", 11, 8, 120, 13,
                                       TStripLayout::TKind::Caption_Before);
  Label_Reply_Commands->setText(QStringLiteral("Yanıt komutları dosyası"));
  Edit_Reply_Commands = Place<QLineEdit>(*Strip, "Edit_Reply_Commands", 140, 4, 470, 21);
  Edit_Reply_Commands->setPlaceholderText(
      QStringLiteral("boş: sabit yanıt; dosyada bir satıra bir komut"));
  Btn_Reply_Commands = Place<QPushButton>(*Strip, "Btn_Reply_Commands", 614, 2, 30, 25);
  Btn_Reply_Commands->setText(QStringLiteral("..."));
  Btn_Reply_Commands->setToolTip(QStringLiteral("Choose the reply commands file"));

  // The display switches follow, well inside a 1024-pixel screen.
  Check_Show_Fields =
      Place<QCheckBox>(*Strip, "Check_Show_Fields", 664, 6, 110, 17, TStripLayout::TKind::Caption);
  Check_Show_Fields->setText(QStringLiteral("Alanları göster"));  // show the fields
  connect(Check_Show_Fields, &QCheckBox::toggled, this, [this] { UpdateSettings(); });
  // Header line: not a setting of the server's threads; the window reads it as it shows
  // each entry.
  Check_Header_Lines =
      Place<QCheckBox>(*Strip, "Check_Header_Lines", 782, 6, 110, 17, TStripLayout::TKind::Caption);
  Check_Header_Lines->setText(QStringLiteral("Başlık satırı"));

  connect(Btn_Reply_Commands, &QPushButton::clicked, this, [this] { Btn_Reply_CommandsClick(); });
  connect(Edit_Reply_Commands, &QLineEdit::textChanged, this, [this](const QString& Path) {
    FReply_Commands =
        Path.isEmpty()
            ? nullptr
            : std::make_shared<app::TReplyCommandFile>(QFile::encodeName(Path).toStdString());
    UpdateSettings();
  });
  setTabOrder(Edit_Response_Delay_Duration, Edit_Reply_Commands);
  setTabOrder(Edit_Reply_Commands, Btn_Reply_Commands);
  setTabOrder(Btn_Reply_Commands, Check_Show_Fields);
  setTabOrder(Check_Show_Fields, Check_Header_Lines);
}

void TFormMain::Btn_Reply_CommandsClick() {
  const QString Path = QFileDialog::getOpenFileName(this, QStringLiteral("Reply commands file"),
                                                    Edit_Reply_Commands->text());
  if (!Path.isEmpty()) Edit_Reply_Commands->setText(Path);
}

void TFormMain::ApplyOptions(const app::TProgramOptions& Options) {
  if (Options.Port_Given) Edit_Port->setText(QString::number(Options.Port));
  Edit_Password->setText(QString::fromStdString(Options.Password));
  Check_Crypto_Enable->setChecked(Options.Crypto);
  if (Options.Delay) {
    Check_Response_Delay->setChecked(true);
    Edit_Response_Delay_Duration->setText(QString::fromStdString(*Options.Delay));
  }
  Check_Clear_List->setChecked(!Options.No_Clear);
  Check_Show_Fields->setChecked(Options.Show_Fields);
  Check_Header_Lines->setChecked(Options.Header_Lines);
  Check_Capture->setChecked(!Options.Listener.Capture.Path.empty());
  Edit_Capture_File->setText(QString::fromStdString(Options.Listener.Capture.Path));
  FCapture_Options = Options.Listener.Capture;
  Edit_Reply_Commands->setText(QString::fromStdString(Options.Reply_Commands));
}

void TFormMain::UpdateSettings() {
  app::TServerSettings Settings;
  Settings.Response_Delay = Check_Response_Delay->isChecked();
  Settings.Response_Delay_Duration = Edit_Response_Delay_Duration->text().toStdU16String();
  Settings.Request.Password = Edit_Password->text().toStdU16String();
  Settings.Request.Crypto_Enable = Check_Crypto_Enable->isChecked();
  Settings.Request.Clear_List = Check_Clear_List->isChecked();
  Settings.Request.Show_Fields = Check_Show_Fields->isChecked();
  Settings.Request.Reply_Commands = FReply_Commands;
  Settings.Request.Want_Stored = FRecords != nullptr;
  Settings.Request.Command_Queue = FCommand_Queue;
  Settings.Request.Want_Device = FDevices != nullptr;
  FSettings.Set(std::move(Settings));
}

int TFormMain::ListeningState() const { return Btn_Listen->property(Tag_Property).toInt(); }

void TFormMain::SetListeningState(int State) {
  Btn_Listen->setProperty(Tag_Property, State);
  Btn_Listen->setText(State == 0 ? QStringLiteral("Listen") : QStringLiteral("Stop"));
  Edit_Port->setEnabled(State == 0);
  Status_Bar->ShowListening(FListener->Addresses(), FListener->Port());
  for (QWidget* Capture_Control :
       std::initializer_list<QWidget*>{Check_Capture, Edit_Capture_File, Btn_Capture_File})
    Capture_Control->setEnabled(State == 0);
}

void TFormMain::Btn_ListenClick() {
  if (ListeningState() != 0) {
    StopListening();
    SetListeningState(0);
    return;
  }
  // Marked as listening before the port is read, as the operator expects; a start that
  // fails turns the window back to stopped so the port can be corrected.
  Btn_Listen->setProperty(Tag_Property, 1);
  Edit_Port->setEnabled(false);
  try {
    ApplyCapture();
    FListener->Start(app::ConvertPortText(Edit_Port->text().toStdU16String()));
    SetListeningState(1);
  } catch (const std::exception& E) {
    SetListeningState(0);
    FReport_Error(this, QString::fromUtf8(E.what()));
  }
}

void TFormMain::StopListening() {
  if (!FListener) return;
  // The server ends the requests waiting for their delay; what was answered before it
  // stopped is logged now.
  FListener->Stop();
  FAnswered->Flush();
  ShowUnshown(true);
  ShowCaptureStatus();
}

void TFormMain::Btn_Clear_TextBoxClick() { FLog->Clear(); }

bool TFormMain::Edit_PasswordKeyPress(QChar Key) {
  const char16_t Code = Key.unicode();
  return (Code >= 33 && Code <= 127) || Code == 8;
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress &&
      (Watched == Edit_Password || Watched == Edit_Response_Delay_Duration)) {
    const auto* Key = static_cast<const QKeyEvent*>(Event);
    // Tab moves the focus and keys without a character (arrows, Home) edit nothing.
    if (Key->key() == Qt::Key_Tab || Key->key() == Qt::Key_Backtab || Key->text().isEmpty())
      return false;
    for (const QChar Typed : Key->text())
      if (!Edit_PasswordKeyPress(Typed)) return true;  // dropped
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFormMain::closeEvent(QCloseEvent* Event) {
  StopListening();
  SetListeningState(0);
  QWidget::closeEvent(Event);
}

}  // namespace portico::gui
