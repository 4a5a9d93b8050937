// The window's capture strip below the log: a check box, the file's path with a chooser,
// and what was (not) stored. The capture itself belongs to the listener and is set up
// at every Listen.
#include "app/core/request_capture.h"
#include "app/gui/form_main.h"
#include "app/gui/text_box_log.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace portico::gui {
namespace {

QString ChooseCaptureFile(QWidget* Parent, const QString& Current) {
  // Appending to a file that exists is the point: no overwrite question.
  return QFileDialog::getSaveFileName(Parent, QStringLiteral("Capture requests to"), Current,
                                      QStringLiteral("HTTP captures (*.http);;All files (*)"),
                                      nullptr, QFileDialog::DontConfirmOverwrite);
}

}  // namespace

void TFormMain::CreateCaptureControls() {
  FChoose_File = ChooseCaptureFile;
  Panel_Capture = new QWidget(this);
  Panel_Capture->setObjectName(QStringLiteral("Panel_Capture"));
  auto* Row = new QHBoxLayout(Panel_Capture);
  Row->setContentsMargins(11, 4, 11, 4);

  Check_Capture = new QCheckBox(QStringLiteral("Capture"), Panel_Capture);
  Check_Capture->setObjectName(QStringLiteral("Check_Capture"));
  Edit_Capture_File = new QLineEdit(Panel_Capture);
  Edit_Capture_File->setObjectName(QStringLiteral("Edit_Capture_File"));
  Edit_Capture_File->setPlaceholderText(QStringLiteral("file, or folder/ for daily files"));
  Edit_Capture_File->setMinimumWidth(360);
  Btn_Capture_File = new QPushButton(QStringLiteral("..."), Panel_Capture);
  Btn_Capture_File->setObjectName(QStringLiteral("Btn_Capture_File"));
  Btn_Capture_File->setFixedWidth(30);
  Label_Capture_Status = new QLabel(Panel_Capture);
  Label_Capture_Status->setObjectName(QStringLiteral("Label_Capture_Status"));

  Row->addWidget(Check_Capture);
  Row->addWidget(Edit_Capture_File);
  Row->addWidget(Btn_Capture_File);
  Row->addSpacing(12);
  Row->addWidget(Label_Capture_Status, 1);
  static_cast<QVBoxLayout*>(layout())->addWidget(Panel_Capture);

  connect(Btn_Capture_File, &QPushButton::clicked, this, [this] { Btn_Capture_FileClick(); });
}

void TFormMain::Btn_Capture_FileClick() {
  const QString Chosen = FChoose_File(this, Edit_Capture_File->text());
  if (Chosen.isEmpty()) return;
  Edit_Capture_File->setText(Chosen);
  Check_Capture->setChecked(true);
}

void TFormMain::ApplyCapture() {
  const QString Path = Edit_Capture_File->text().trimmed();
  if (!Check_Capture->isChecked() || Path.isEmpty()) {
    FListener->SetCapture({});
    Label_Capture_Status->clear();
    return;
  }
  app::TCaptureOptions Options = FCapture_Options;
  Options.Path = Path.toStdString();
  // Heard on an I/O thread (or here, when the file cannot be opened at Listen): the log
  // is this thread's, so the message goes through the event loop.
  FListener->SetCapture(Options, [this](const std::string& Message) {
    QMetaObject::invokeMethod(
        this,
        [this, Message] {
          FLog->Add(FromUtf8(Message));
          ShowCaptureStatus();
        },
        Qt::QueuedConnection);
  });
}

void TFormMain::ShowCaptureStatus() {
  const app::TRequestCapture* Capture = FListener->Capture();
  if (Capture == nullptr) return;
  const std::uint64_t Not_Stored = Capture->Not_Stored();
  QString Status = QStringLiteral("%1 stored in %2")
                       .arg(Capture->Stored())
                       .arg(QString::fromStdString(Capture->File()));
  if (Not_Stored > 0) Status += QStringLiteral(", %1 NOT stored").arg(Not_Stored);
  Label_Capture_Status->setText(Status);
}

}  // namespace portico::gui
