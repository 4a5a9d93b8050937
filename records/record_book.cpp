#include "records/record_book.h"

#include "records/record_ring.h"
#include "records/record_store.h"
#include "records/rejection_list.h"
#include "text/time_text.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace portico::records {

TRecordBook::TRecordBook(TRecordBookOptions Options, TReport On_Failure)
    : FOptions(std::move(Options)),
      FRing(std::make_unique<TRecordRing>(FOptions.Ring_Records, FOptions.Ring_Bytes)),
      FRejections(std::make_unique<TRejectionList>(FOptions.Kept_Rejections,
                                                   FOptions.Kept_Rejection_Bytes)) {
  if (!FOptions.Store_Path.empty()) {
    TRecordStoreOptions Store_Options;
    Store_Options.Path = FOptions.Store_Path;
    FStore = std::make_unique<TRecordStore>(std::move(Store_Options), std::move(On_Failure));
    FNext_Id = FFirst_Id = FStore->Last_Id() + 1;
    // The counters go on from what the file holds: a server started again on it shows
    // the requests of its earlier runs too.
    const TStoreCounts& Held = FStore->Counts_At_Open();
    FNext_Rejection_Id = Held.Last_Rejection_Id + 1;
    FAnswered_Before = Held.Records;
    FUndeciphered = Held.Undeciphered;
    FRejected = Held.Rejected;
    FLost = Held.Lost;
  }
}

// Defaulted here because unique_ptr must see the complete store and ring types to delete them.
TRecordBook::~TRecordBook() = default;

std::int64_t TRecordBook::NextId(std::uint32_t Undeciphered) {
  const std::int64_t Id = FNext_Id.fetch_add(1, std::memory_order_relaxed);
  if (Undeciphered > 0) FUndeciphered.fetch_add(1, std::memory_order_relaxed);
  return Id;
}

std::int64_t TRecordBook::Add(TStoredRecord Record) {
  Record.Id = NextId(Record.Undeciphered);
  const std::int64_t Id = Record.Id;
  auto Shared = std::make_shared<const TStoredRecord>(std::move(Record));
  if (FStore) FStore->Add(Shared);
  FRing->Add(Shared);
  Tell(Shared);
  return Id;
}

std::int64_t TRecordBook::Add(std::shared_ptr<TRecordDraft> Draft) {
  const std::int64_t Id = NextId(Draft->Undeciphered());
  Draft->SetId(Id);
  if (FStore) {
    const TShared Made = Draft->Made();
    FStore->Add(Made);
    FRing->Add(Made);
    Tell(Made);
    return Id;
  }
  const auto Listening = [this] { return FTell_Follower.load() || FWaiters.Size() > 0; };
  // Made before it goes in memory when someone takes it now, so that memory counts the
  // made record's bytes; and so without memory, which cannot give it later.
  if (Listening() || FOptions.Ring_Records == 0) {
    if (FOptions.Ring_Records != 0 || Listening()) {
      const TShared Made = Draft->Made();
      FRing->Add(std::move(Draft));
      Tell(Made);
    }
    return Id;
  }
  // In memory before anyone is asked again whether they listen: one who starts listening
  // meanwhile finds it there, and is told of it from there (unless memory forgot it
  // meanwhile, Max_Records newer ones added: then it is too old to tell of anyway).
  FRing->Add(std::move(Draft));
  if (Listening())
    if (const TShared Made = FRing->Made(Id)) Tell(Made);
  return Id;
}

void TRecordBook::Tell(const TShared& Record) {
  if (FTell_Follower.load()) {
    std::shared_ptr<const TFollower> Follower;
    {
      std::lock_guard Lock(FFollower_Mutex);
      Follower = FFollower;
    }
    if (Follower) (*Follower)(Record);
  }
  FWaiters.Tell(Record);
}

std::int64_t TRecordBook::KeepRejection(TRejectionRow Row) {
  Row.Id = FNext_Rejection_Id.fetch_add(1, std::memory_order_relaxed);
  if (Row.Time_Received.empty()) Row.Time_Received = IsoTimeUtc(std::chrono::system_clock::now());
  Row.Reason = KeptReason(Row.Reason);
  (Row.Kind() == TRejectionKind::Rejected ? FRejected : FLost)
      .fetch_add(1, std::memory_order_relaxed);
  const std::int64_t Id = Row.Id;
  if (FStore) FStore->AddRejection(Row);
  FRejections->Add(std::move(Row));
  return Id;
}

bool TRecordBook::Behind() const { return FStore && FStore->Behind(); }

bool TRecordBook::WhenRoom(std::function<void()> Wake) {
  return FStore && FStore->WhenRoom(std::move(Wake));
}

void TRecordBook::WaitForRoom() {
  if (FStore) FStore->WaitForRoom();
}

TRecordCounters TRecordBook::Counters() const {
  TRecordCounters Counters;
  Counters.Answered = FAnswered_Before + static_cast<std::uint64_t>(
                                             FNext_Id.load(std::memory_order_relaxed) - FFirst_Id);
  Counters.Rejected = FRejected.load(std::memory_order_relaxed);
  Counters.Lost = FLost.load(std::memory_order_relaxed);
  Counters.Undeciphered = FUndeciphered.load(std::memory_order_relaxed);
  Counters.Not_Stored = FStore ? FStore->Not_Stored() + FStore->Rejections_Not_Stored() : 0;
  return Counters;
}

void TRecordBook::Follow(TFollower Follower) {
  auto Shared = Follower ? std::make_shared<const TFollower>(std::move(Follower)) : nullptr;
  std::lock_guard Lock(FFollower_Mutex);
  FFollower = std::move(Shared);
  FTell_Follower = FFollower && FListens;
}

void TRecordBook::FollowerListens(bool Listens) {
  std::lock_guard Lock(FFollower_Mutex);
  FListens = Listens;
  FTell_Follower = FFollower && FListens;
}

TRecordPage TRecordBook::Find(const TRecordFilter& Filter) {
  return FStore ? FStore->Find(Filter) : FRing->Find(Filter);
}

TWholePage TRecordBook::FindWhole(const TRecordFilter& Filter) {
  return FStore ? FStore->FindWhole(Filter) : FRing->FindWhole(Filter);
}

TRecordPage TRecordBook::FindInMemory(const TRecordFilter& Filter) { return FRing->Find(Filter); }

TRejectionPage TRecordBook::FindRejections(const TRejectionFilter& Filter) {
  TRejectionPage Kept = FRejections->Find(Filter);
  if (!FStore) return Kept;
  // The newest may wait for the writer's next batch, and the oldest be forgotten in
  // memory: the page is the newest of both, each Id once.
  TRejectionPage Stored = FStore->FindRejections(Filter);
  const std::size_t Limit = std::clamp<std::size_t>(Filter.Limit, 1, Max_Page_Records);
  TRejectionPage Page;
  Page.More = Kept.More || Stored.More;
  auto A = Kept.Rejections.begin();
  auto B = Stored.Rejections.begin();
  while (A != Kept.Rejections.end() || B != Stored.Rejections.end()) {
    TRejectionRow Next;
    if (B == Stored.Rejections.end() || (A != Kept.Rejections.end() && A->Id > B->Id)) {
      Next = std::move(*A++);
    } else {
      if (A != Kept.Rejections.end() && A->Id == B->Id) ++A;
      Next = std::move(*B++);
    }
    if (Page.Rejections.size() == Limit) {
      Page.More = true;
      break;
    }
    Page.Rejections.push_back(std::move(Next));
  }
  return Page;
}

std::optional<TStoredRecord> TRecordBook::Get(std::int64_t Id) {
  if (auto Kept = FRing->Get(Id)) return Kept;
  return FStore ? FStore->Get(Id) : std::nullopt;
}

void TRecordBook::Flush() {
  if (FStore) FStore->Flush();
}

void TRecordBook::ReopenStore() {
  if (FStore) FStore->Reopen();
}

void TRecordBook::CloseStore() {
  if (FStore) FStore->Close();
}

}  // namespace portico::records
