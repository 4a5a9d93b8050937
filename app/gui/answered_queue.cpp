#include "app/gui/answered_queue.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace portico::gui {

TAnsweredQueue::TAnsweredQueue(std::function<void(TBatch)> On_Batch, QObject* Parent)
    : QObject(Parent), FOn_Batch(std::move(On_Batch)) {
  FNext_Frame.setSingleShot(true);
  connect(&FNext_Frame, &QTimer::timeout, this, [this] { Flush(); });
}

void TAnsweredQueue::Push(app::TRequestRecord Record) { Add(std::move(Record)); }

void TAnsweredQueue::PushRefusal(TRefusal Refusal) { Add(std::move(Refusal)); }

void TAnsweredQueue::Add(TItem Item) {
  bool Wake = false;
  {
    std::lock_guard Lock(FMutex);
    if (std::holds_alternative<TRefusal>(Item)) {
      if (FRefusals >= Max_Refusals) {
        ++FQueue.Refusals_Dropped;
        return;  // a wake-up is already on its way for those held
      }
      ++FRefusals;
    }
    FQueue.Items.push_back(std::move(Item));
    Wake = !std::exchange(FWake_Posted, true);
  }
  // One queued call per batch, not per request.
  if (Wake)
    QMetaObject::invokeMethod(
        this, [this] { OnWake(); }, Qt::QueuedConnection);
}

void TAnsweredQueue::OnWake() {
  if (FNext_Frame.isActive()) return;
  // Before the first batch this counts as a full frame, so nothing waits; 5 ms after a batch, the
  // timer gets the remaining 11.
  const qint64 Since = FSince_Batch.isValid() ? FSince_Batch.elapsed() : Frame_Ms;
  if (Since >= Frame_Ms) return Flush();
  FNext_Frame.start(static_cast<int>(Frame_Ms - Since));
}

void TAnsweredQueue::Flush() {
  FNext_Frame.stop();
  TBatch Batch;
  {
    std::lock_guard Lock(FMutex);
    std::swap(Batch, FQueue);
    FRefusals = 0;
    FWake_Posted = false;
  }
  FSince_Batch.start();
  if (!Batch.Items.empty() || Batch.Refusals_Dropped > 0) FOn_Batch(std::move(Batch));
}

}  // namespace portico::gui
