#include "web/pending_changes.h"

#include <utility>

namespace portico::web {

TPendingChanges::TPendingChanges(std::size_t Max_Changes, std::function<void()> Wake)
    : FMax_Changes(Max_Changes), FWake(std::move(Wake)) {}

void TPendingChanges::Add(std::string_view Event, std::string_view Key, std::string Json) {
  std::string Place;
  Place.reserve(Event.size() + 1 + Key.size());
  Place.append(Event).append("\n").append(Key);
  bool First = false;
  {
    std::lock_guard Lock(FMutex);
    if (FClosed) return;
    First = FBatch.Changes.empty() && FBatch.Skipped == 0;
    if (const auto Found = FPlace.find(Place); Found != FPlace.end()) {
      FBatch.Changes[Found->second].Json = std::move(Json);
    } else if (FBatch.Changes.size() >= FMax_Changes) {
      ++FBatch.Skipped;
    } else {
      FPlace.emplace(std::move(Place), FBatch.Changes.size());
      FBatch.Changes.push_back({std::string(Event), std::move(Json)});
    }
  }
  if (First && FWake) FWake();
}

TPendingChanges::TBatch TPendingChanges::Take() {
  std::lock_guard Lock(FMutex);
  FPlace.clear();
  return std::exchange(FBatch, TBatch());
}

void TPendingChanges::Close() {
  std::lock_guard Lock(FMutex);
  FClosed = true;
}

}  // namespace portico::web
