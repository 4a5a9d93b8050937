#include "web/live_tail.h"

#include "web/page_json.h"

#include <algorithm>

namespace portico::web {
namespace {

// How long a browser waits before it reconnects a stream that closed.
constexpr std::string_view Retry_Field = "retry: 1000\n";

TEvent MakeEvent(std::string_view Name, const std::string& Data, std::string_view Prefix = {}) {
  // The JSON is one line (its line breaks are escaped), so it is one data field.
  std::string Text;
  // The 16 is the fixed text: 7 for "event: ", 7 for the line break and "data: ", 2 for the
  // closing line breaks.
  Text.reserve(Prefix.size() + Name.size() + Data.size() + 16);
  Text.append(Prefix).append("event: ").append(Name).append("\ndata: ").append(Data).append("\n\n");
  return std::make_shared<const std::string>(std::move(Text));
}

bool operator==(const records::TRecordCounters& A, const records::TRecordCounters& B) {
  return A.Answered == B.Answered && A.Rejected == B.Rejected && A.Lost == B.Lost &&
         A.Undeciphered == B.Undeciphered && A.Not_Stored == B.Not_Stored;
}

}  // namespace

TLiveTail::TLiveTail(std::chrono::milliseconds Keep_Alive_Interval)
    : FKeep_Alive_Interval(Keep_Alive_Interval),
      FKeep_Alive_Event(std::make_shared<const std::string>(": keep-alive\n\n")) {}

void TLiveTail::Join(const std::shared_ptr<IViewer>& Viewer,
                     const records::TRecordCounters& Counters) {
  FViewers.emplace_back(Viewer.get(), Viewer);
  Counted();
  Viewer->Send(MakeEvent("counters", CountersJson(Counters), Retry_Field));
}

void TLiveTail::Counted() {
  const std::size_t Before = FCount.load(std::memory_order_relaxed);
  // Told before the count changes: one who sees nobody viewing knows the feed rests.
  if (FOn_Watched && (Before == 0) != FViewers.empty()) FOn_Watched(!FViewers.empty());
  FCount.store(FViewers.size(), std::memory_order_relaxed);
}

void TLiveTail::Leave(const IViewer* Viewer) {
  std::erase_if(FViewers, [Viewer](const auto& Entry) { return Entry.first == Viewer; });
  Counted();
}

void TLiveTail::SendRecords(const std::vector<records::TRecordBook::TShared>& Records,
                            std::size_t Skipped, const records::TRecordCounters& Counters) {
  // Kept even when nobody views, so that SendCounters stays quiet until the counters move past
  // this batch's.
  FLast_Counters = Counters;
  if (FViewers.empty()) return;
  std::vector<records::TRecordBook::TShared> Newest_First(Records.rbegin(), Records.rend());
  Broadcast(MakeEvent("records", LiveRecordsJson(Newest_First, Skipped, Counters)));
}

void TLiveTail::SendEvent(std::string_view Name, const std::string& Data) {
  if (!FViewers.empty()) Broadcast(MakeEvent(Name, Data));
}

void TLiveTail::SendCounters(const records::TRecordCounters& Counters) {
  if (Counters == FLast_Counters) return;
  FLast_Counters = Counters;
  if (!FViewers.empty()) Broadcast(MakeEvent("counters", CountersJson(Counters)));
}

void TLiveTail::KeepAlive(TClock::time_point Now) {
  // Join's own event does not count as sent here: only Broadcast moves FLast_Sent.
  if (Now - FLast_Sent < FKeep_Alive_Interval || FViewers.empty()) return;
  Broadcast(FKeep_Alive_Event);
}

void TLiveTail::Broadcast(const TEvent& Event) {
  FLast_Sent = TClock::now();
  // A viewer may close itself in Send, and its Leave then edits the list: walk a copy.
  const auto Viewers = FViewers;
  for (const auto& [Key, Weak] : Viewers)
    if (const auto Viewer = Weak.lock()) Viewer->Send(Event);
  std::erase_if(FViewers, [](const auto& Entry) { return Entry.second.expired(); });
  Counted();
}

}  // namespace portico::web
