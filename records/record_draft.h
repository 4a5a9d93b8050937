// TRecordDraft: an answered request kept as what its record is made from, so that the
// columns (the record's JSON above all) are made only when someone reads them. The
// server's threads keep a draft for each answered request while nobody views the page;
// the page's threads make the records they show.
#pragma once

#include "records/stored_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace portico::records {

class TRecordDraft {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;

  virtual ~TRecordDraft() = default;
  TRecordDraft(const TRecordDraft&) = delete;
  TRecordDraft& operator=(const TRecordDraft&) = delete;

  // What the book counts of the record before it is made.
  virtual std::uint32_t Undeciphered() const = 0;
  // About the bytes it holds, for bounding what is kept in memory: what its maker said
  // before the record is made, the made record's Size after. Any thread.
  std::size_t Size() const { return FSize.load(std::memory_order_acquire); }

  // The Id the book gave (0 before).
  std::int64_t Id() const { return FId; }
  void SetId(std::int64_t Id) { FId = Id; }

  // The record, made on the first call and kept (its Id the draft's); any thread, any
  // number at once.
  TShared Made();

 protected:
  TRecordDraft() = default;
  // Says the bytes a draft holds; once, in its maker's constructor.
  void SetSize(std::size_t Bytes) { FSize.store(Bytes, std::memory_order_relaxed); }
  // The record's columns, Id aside; called once, and may let go of what it used.
  virtual TStoredRecord Make() = 0;

 private:
  std::int64_t FId = 0;
  std::once_flag FOnce;
  TShared FMade;
  std::atomic<std::size_t> FSize{0};
};

// A draft of a record made already (for a caller that has the columns).
class TMadeDraft final : public TRecordDraft {
 public:
  explicit TMadeDraft(TStoredRecord Record)
      : FRecord(std::move(Record)), FUndeciphered(FRecord.Undeciphered) {
    SetSize(FRecord.Size());
  }
  std::uint32_t Undeciphered() const override { return FUndeciphered; }

 protected:
  TStoredRecord Make() override { return std::move(FRecord); }

 private:
  TStoredRecord FRecord;
  const std::uint32_t FUndeciphered;
};

inline TRecordDraft::TShared TRecordDraft::Made() {
  std::call_once(FOnce, [this] {
    TStoredRecord Record = Make();
    Record.Id = FId;
    FSize.store(Record.Size(), std::memory_order_release);
    FMade = std::make_shared<const TStoredRecord>(std::move(Record));
  });
  return FMade;
}

}  // namespace portico::records
