// TRequestDraft: an answered request kept for the web page as its handler left it, its
// decoded fields among it, so that its row and its record's JSON are made only when the
// page (or its API) reads them. Keeping one costs the server's thread a move, not the
// making of the row.
#pragma once

#include "app/core/request_handler.h"
#include "records/record_draft.h"

#include <cstddef>
#include <cstdint>

namespace portico::app {

class TRequestDraft final : public records::TRecordDraft {
 public:
  // Takes Record over; it must hold what handling produced with its decoded fields
  // (THandledRequest::Params). The log's lines and JSON, which the row does not use, are
  // let go at once.
  explicit TRequestDraft(TRequestRecord&& Record);

  std::uint32_t Undeciphered() const override { return FUndeciphered; }
  std::size_t Size() const override { return FSize; }

 protected:
  // The row StoredRecordOf gives for the request handled with Want_Stored.
  records::TStoredRecord Make() override;

 private:
  TRequestRecord FRecord;
  std::uint32_t FUndeciphered = 0;
  std::size_t FSize = 0;
};

}  // namespace portico::app
