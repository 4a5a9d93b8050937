// TRequestDraft: an answered request kept for the web page as the parts of its record and
// of its handling that its row is made from, its decoded fields among them, so that the
// row and its record's JSON are made only when the page (or its API) reads them. Keeping
// one costs the server's thread a few moves and one allocation that the allocator's
// per-thread cache serves.
#pragma once

#include "app/core/request_handler.h"
#include "records/record_draft.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace portico::app {

class TRequestDraft final : public records::TRecordDraft {
 public:
  // Takes over what the row is made from out of Record, which must hold what handling
  // produced with its decoded fields (THandledRequest::Params); the rest (the log's lines
  // and JSON, the commands) stays for the caller.
  explicit TRequestDraft(TRequestRecord&& Record);

  std::uint32_t Undeciphered() const override {
    return static_cast<std::uint32_t>(FSummary.Undeciphered);
  }

 protected:
  // The row StoredRecordOf gives for the request handled with Want_Stored.
  records::TStoredRecord Make() override;

 private:
  std::chrono::system_clock::time_point FTime_Received;
  http::TConnectionInfo FConnection;
  unsigned FStatus = 200;
  std::optional<TCaptureSpot> FCaptured;
  http::TRequestSummary FRequest;
  TRecordSummary FSummary;
  std::vector<std::string> FNotices;
  Text FReply;
  bool FShow_Password = false;
  THttpParams FParams;
};

}  // namespace portico::app
