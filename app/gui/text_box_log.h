// The log shown in the window: the lines of a QPlainTextEdit. Each update reaches the
// control in one step (one clear and one append), so it repaints once per request.
#pragma once

#include "app/core/request_log.h"

#include <QStringList>

class QPlainTextEdit;

namespace portico::gui {

// On the GUI thread only. The control must outlive the log.
class TTextBoxLog final : public app::TLog {
 public:
  explicit TTextBoxLog(QPlainTextEdit& Box) : FBox(Box) {}
  void Add(TextView Line) override;
  void Clear() override;
  void BeginUpdate() override { ++FDepth; }
  void EndUpdate() override;

 private:
  void Apply();

  QPlainTextEdit& FBox;
  QStringList FPending;  // lines added in the update under way
  bool FClear = false;   // the update under way empties the control first
  int FDepth = 0;
};

}  // namespace portico::gui
