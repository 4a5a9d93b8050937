// The operator's window: the strip of controls (port, Listen/Stop, clear, password,
// delayed reply, cipher, clear switch) and the strip of the reply commands and the log's
// display switches above the log, the capture strip and the status bar below it, and the
// listener.
// Requests are decoded and answered on the server's threads with the settings of the
// moment; this window's thread only writes the answered ones into the log.
#pragma once

#include "app/core/listener.h"
#include "app/core/program_options.h"
#include "app/core/reply_commands.h"
#include "app/core/server_settings.h"
#include "app/gui/answered_queue.h"
#include "app/host/device_watch.h"
#include "app/record_keeping/command_keeping.h"
#include "app/record_keeping/record_keeping.h"

#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;

namespace portico::gui {

class TLogView;
class TQtWindowThread;
class TStatusBar;
class TTextBoxLog;

class TFormMain final : public QWidget {
 public:
  // The controls start with their defaults, changed where Options asks (--port,
  // --password, --crypto, --delay, --no-clear, --show-fields, --header-lines). Does not
  // listen yet. Records, when given, keeps every answered request for the record store and
  // the web page; it must outlive the window. Commands, when given, holds the commands
  // queued for devices that replies carry; Devices, when given, hears of every answered
  // request and the log shows its devices' changes of state when header lines are on.
  // Both must outlive the window too.
  explicit TFormMain(const app::TProgramOptions& Options = {}, QWidget* Parent = nullptr,
                     app::TRecordKeeping* Records = nullptr,
                     app::TCommandKeeping* Commands = nullptr,
                     app::TDeviceWatch* Devices = nullptr);
  ~TFormMain() override;  // stops listening without waiting on this thread

  // Starts listening on the port field's port when stopped (the listening state goes
  // to 1, the port field is disabled, the caption becomes "Stop"), stops otherwise.
  // A start that fails is shown through the error reporter and leaves the window
  // stopped. Stopping ends the requests waiting for a delay or for this thread.
  void Btn_ListenClick();
  // Empties the log.
  void Btn_Clear_TextBoxClick();
  // Whether a character typed into the password or delay field reaches it: codes 33
  // to 127 and backspace do; the blank, other control characters and everything above
  // 127 do not.
  static bool Edit_PasswordKeyPress(QChar Key);

  // The listening state, Btn_Listen's tag: 0 stopped, 1 listening.
  int ListeningState() const;
  // The port listened on; 0 when stopped.
  std::uint16_t ListeningPort() const { return FListener->Port(); }
  TQtWindowThread& WindowThread() { return *FWindow_Thread; }

  // Shows a failure that escaped an event handler; by default a critical QMessageBox.
  using TErrorReporter = std::function<void(QWidget* Parent, const QString& Message)>;
  void SetErrorReporter(TErrorReporter Reporter) { FReport_Error = std::move(Reporter); }
  // Runs on this thread after each answered request has been logged.
  void SetOnHandled(std::function<void()> On_Handled) { FOn_Handled = std::move(On_Handled); }

  // The capture strip: the file chooser behind Btn_Capture_File (by default a
  // QFileDialog asking for a file to append to); it gives the chosen path, or an empty
  // text when the operator cancels. Capture applies from the next Listen; while
  // listening its controls are disabled.
  using TFileChooser = std::function<QString(QWidget* Parent, const QString& Current)>;
  void SetFileChooser(TFileChooser Chooser) { FChoose_File = std::move(Chooser); }
  void Btn_Capture_FileClick();

  QWidget* Panel2 = nullptr;
  QLineEdit* Edit_Port = nullptr;
  QPushButton* Btn_Listen = nullptr;
  QPushButton* Btn_Clear_TextBox = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit_Password = nullptr;
  QCheckBox* Check_Response_Delay = nullptr;
  QLineEdit* Edit_Response_Delay_Duration = nullptr;
  QLabel* Label2 = nullptr;
  QCheckBox* Check_Crypto_Enable = nullptr;
  QCheckBox* Check_Clear_List = nullptr;
  TLogView* TextBox = nullptr;

  // Below the log: capture every request to a file.
  QWidget* Panel_Capture = nullptr;
  QCheckBox* Check_Capture = nullptr;
  QLineEdit* Edit_Capture_File = nullptr;
  QPushButton* Btn_Capture_File = nullptr;
  QLabel* Label_Capture_Status = nullptr;
  // Envelope mode: the reply commands file (empty: the fixed reply) and its chooser.
  QWidget* Panel_Reply_Commands = nullptr;
  QLabel* Label_Reply_Commands = nullptr;
  QLineEdit* Edit_Reply_Commands = nullptr;
  QPushButton* Btn_Reply_Commands = nullptr;
  // On the same strip, the log's display switches, read for each entry as it is shown:
  // the record's fields, and the header line (time, peer, request, status) first.
  QCheckBox* Check_Show_Fields = nullptr;
  QCheckBox* Check_Header_Lines = nullptr;
  // At the bottom: where the server listens and what it has answered.
  TStatusBar* Status_Bar = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void CreateControls();
  void CreateReplyCommandControls();
  void Btn_Reply_CommandsClick();
  void ApplyOptions(const app::TProgramOptions& Options);
  void UpdateSettings();
  void SetListeningState(int State);
  void StopListening();
  void CreateCaptureControls();
  void ApplyCapture();
  void ShowCaptureStatus();
  void ShowAnswered(TAnsweredQueue::TBatch Batch);
  void ShowUnshown(bool All);
  void ShowDeviceEvent(const std::string& Line);

  std::unique_ptr<TQtWindowThread> FWindow_Thread;
  std::unique_ptr<TTextBoxLog> FLog;
  std::unique_ptr<TAnsweredQueue> FAnswered;
  // How many refusals a flood kept from the log.
  struct TRefusalsDropped {
    std::uint64_t Count = 0;
  };
  using TUnshown = std::variant<app::TRequestRecord, TRefusal, TRefusalsDropped>;
  // Requests answered, refused and lost not yet in the log, oldest first. A burst is shown
  // a frame's worth at a time so that the window stays responsive; the rest follows at the
  // next turn of the event loop.
  std::deque<TUnshown> FUnshown;
  std::size_t FEntries_Per_Turn = 256;  // adapts to what one turn can show in about 25 ms
  bool FShow_Pending = false;
  app::TSettingsSnapshot FSettings;
  app::TRecordKeeping* FRecords = nullptr;                  // not owned; may be null
  std::shared_ptr<commands::TCommandQueue> FCommand_Queue;  // null without one
  app::TDeviceWatch* FDevices = nullptr;                    // not owned; may be null
  std::unique_ptr<app::TListener> FListener;                // after what it refers to: goes first
  TErrorReporter FReport_Error;
  // The file named by Edit_Reply_Commands, shared with the settings snapshots; replaced
  // when the field changes. Null when the field is empty.
  std::shared_ptr<app::TReplyCommandFile> FReply_Commands;
  std::function<void()> FOn_Handled;
  TFileChooser FChoose_File;
  app::TCaptureOptions FCapture_Options;  // the sync policy; the path comes from the field
};

}  // namespace portico::gui
