// The capture strip: requests stored before their replies, the command line's initial
// values, the file chooser, and a file that cannot be written (said once in the log,
// counted under the strip, devices still answered).
#include "app/gui/log_view.h"
#include "tests/unit/gui/gui_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

namespace portico::gui::test {
namespace {

namespace fs = std::filesystem;

// Adds a directory of its own to each test. The process id in its name keeps test programs running
// at the same time apart, and what an earlier run left under the same name is removed first.
class FormMainCaptureTest : public TFormMainTest {
 protected:
  void SetUp() override {
    TFormMainTest::SetUp();
    Dir = fs::temp_directory_path() / ("portico-gui-capture-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    // The window goes first, so that it no longer uses a capture file when the directory is
    // removed.
    TFormMainTest::TearDown();
    fs::remove_all(Dir);
  }
  // Ticks the box and types the path, as the operator does.
  void CaptureTo(const fs::path& Path) {
    // A click toggles the box, so this turns capture on only from the unticked default; a second
    // call would turn it off and add to the path.
    QTest::mouseClick(Form->Check_Capture, Qt::LeftButton);
    QTest::keyClicks(Form->Edit_Capture_File, QString::fromStdString(Path.string()));
  }
  fs::path Dir;
};

// Binary mode keeps the carriage returns of the request lines for an exact comparison. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Capture is chosen while stopped and holds for the whole run, so turning it off takes a stop, a
// click and a new start.
TEST_F(FormMainCaptureTest, EveryRequestIsStoredBeforeItIsAnswered) {
  const fs::path File = Dir / "capture.http";
  CaptureTo(File);
  const std::uint16_t Port = Listen();
  EXPECT_FALSE(Form->Check_Capture->isEnabled()) << "capture is set while stopped";
  EXPECT_FALSE(Form->Edit_Capture_File->isEnabled());
  EXPECT_FALSE(Form->Btn_Capture_File->isEnabled());

  const std::string First = GetRequest("/?door=front");
  Exchange(Port, First);
  // The reply has come: the request must already be in the file.
  EXPECT_EQ(ReadFile(File), First);
  Exchange(Port, GetRequest("/?door=back"));
  // The second request is appended straight after the first, with nothing written between them.
  EXPECT_EQ(ReadFile(File), First + GetRequest("/?door=back"));
  EXPECT_TRUE(Form->Label_Capture_Status->text().startsWith(QStringLiteral("2 stored in ")))
      << Form->Label_Capture_Status->text().toStdString();

  QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);  // stop
  EXPECT_TRUE(Form->Check_Capture->isEnabled());
  QTest::mouseClick(Form->Check_Capture, Qt::LeftButton);  // off for the next start
  const std::uint16_t Again = Listen();
  Exchange(Again, GetRequest("/?door=side"));
  // The third request was answered too, so an unchanged file shows that the new start took over
  // the unticked box.
  EXPECT_EQ(ReadFile(File), First + GetRequest("/?door=back")) << "capture was switched off";
}

TEST_F(FormMainCaptureTest, AFileThatCannotBeWrittenIsSaidOnceAndCounted) {
  std::ofstream(Dir / "plain-file") << "x";
  const fs::path File = Dir / "plain-file" / "capture.http";
  QTest::mouseClick(Form->Check_Clear_List, Qt::LeftButton);  // keep every entry
  CaptureTo(File);
  const std::uint16_t Port = Listen();
  for (const char* Door : {"/?door=front", "/?door=back"}) {
    const std::string Reply = Exchange(Port, GetRequest(Door));
    EXPECT_EQ(Reply.rfind("HTTP/1.1 200 OK", 0), 0u) << Reply;
  }
  QTest::qWait(50);  // the report travels through the event loop
  const std::string Log = Form->TextBox->toPlainText().toStdString();
  // The system's words for it, in the locale's language (Turkish for our operators).
  const std::string Said =
      "capture: cannot open " + File.string() + ": " + std::generic_category().message(ENOTDIR);
  const std::size_t At = Log.find(Said);
  EXPECT_NE(At, std::string::npos) << Log;
  EXPECT_EQ(Log.find(Said, At + 1), std::string::npos) << "said once";
  EXPECT_TRUE(Form->Label_Capture_Status->text().endsWith(QStringLiteral(", 2 NOT stored")))
      << Form->Label_Capture_Status->text().toStdString();
}

// The replaced chooser records the path it is offered and returns Answer, where an empty string
// stands for a cancelled dialog. Both locals are captured by reference, so the test can change the
// answer between clicks.
TEST_F(FormMainCaptureTest, TheChooserFillsThePathAndTicksTheBox) {
  QString Offered;
  QString Answer = QStringLiteral("/srv/portico/morning.http");
  Form->SetFileChooser([&](QWidget*, const QString& Current) {
    Offered = Current;
    return Answer;
  });
  QTest::mouseClick(Form->Btn_Capture_File, Qt::LeftButton);
  EXPECT_EQ(Form->Edit_Capture_File->text(), Answer);
  EXPECT_TRUE(Form->Check_Capture->isChecked());

  // Unticked first, so that a cancelled choice that ticked the box by mistake would be noticed.
  QTest::mouseClick(Form->Check_Capture, Qt::LeftButton);
  Answer.clear();  // cancelled
  QTest::mouseClick(Form->Btn_Capture_File, Qt::LeftButton);
  EXPECT_EQ(Offered, QStringLiteral("/srv/portico/morning.http")) << "starts at the path shown";
  EXPECT_EQ(Form->Edit_Capture_File->text(), QStringLiteral("/srv/portico/morning.http"));
  EXPECT_FALSE(Form->Check_Capture->isChecked()) << "a cancelled choice changes nothing";
}

// A path in the options is enough to tick the box. The fixture's own window, built without
// options, serves as the comparison.
TEST_F(FormMainCaptureTest, TheCommandLineGivesTheFirstValues) {
  app::TProgramOptions Options;
  Options.Listener.Capture.Path = "/srv/portico/";
  const TFormMain With(Options);
  EXPECT_TRUE(With.Check_Capture->isChecked());
  EXPECT_EQ(With.Edit_Capture_File->text(), QStringLiteral("/srv/portico/"));
  EXPECT_FALSE(Form->Check_Capture->isChecked()) << "off by default";
  EXPECT_EQ(Form->Edit_Capture_File->text(), QString());
}

}  // namespace
}  // namespace portico::gui::test
