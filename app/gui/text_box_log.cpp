#include "app/gui/text_box_log.h"

#include <QPlainTextEdit>

namespace portico::gui {

void TTextBoxLog::Add(TextView Line) {
  FPending.append(QString::fromUtf16(Line.data(), static_cast<qsizetype>(Line.size())));
  if (FDepth == 0) Apply();
}

void TTextBoxLog::Clear() {
  FPending.clear();
  FClear = true;
  if (FDepth == 0) Apply();
}

void TTextBoxLog::EndUpdate() {
  if (FDepth > 0 && --FDepth > 0) return;
  Apply();
}

void TTextBoxLog::Apply() {
  if (FClear) FBox.clear();
  FClear = false;
  if (FPending.isEmpty()) return;
  // One append for the whole update: one layout pass and one repaint.
  FBox.appendPlainText(FPending.join(u'\n'));
  FPending.clear();
}

}  // namespace portico::gui
