#include "app/gui/text_box_log.h"

#include "app/gui/log_view.h"

namespace portico::gui {

void TTextBoxLog::Add(TextView Line) {
  FPending += ToUtf8(Line);
  FPending += '\n';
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
  if (FPending.empty()) return;
  // One append for the whole update: one repaint. The last line's "\n" ends it; it does
  // not start another.
  FBox.AppendText(std::string_view(FPending).substr(0, FPending.size() - 1));
  FPending.clear();
}

}  // namespace portico::gui
