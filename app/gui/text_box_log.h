// The log shown in the window: the lines of the log control. Each update reaches the
// control in one step (one clear and one append), so it repaints once per update.
#pragma once

#include "app/core/log_sink.h"

#include <string>

namespace portico::gui {

class TLogView;

// On the GUI thread only. The control must outlive the log.
class TTextBoxLog final : public app::TLog {
 public:
  explicit TTextBoxLog(TLogView& Box) : FBox(Box) {}
  void Add(TextView Line) override;
  void Clear() override;
  void BeginUpdate() override { ++FDepth; }
  void EndUpdate() override;

 private:
  void Apply();

  TLogView& FBox;
  std::string FPending;  // the update's lines as UTF-8, each ended by "\n"
  bool FClear = false;   // the update under way empties the control first
  int FDepth = 0;
};

}  // namespace portico::gui
