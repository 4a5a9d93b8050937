// An answered request as the record store and the web page keep it: the columns of
// records::TStoredRecord, from what handling produced and what the server knows of the
// request (when, from whom, its status, where it was captured).
#pragma once

#include "app/core/request_handler.h"
#include "protocol/http_params.h"
#include "records/stored_record.h"

namespace portico::app {

// The columns handling knows: how the request came (method, path, form, block, cipher),
// the record's fields, the notices and the reply's text. The Record and User_Params
// columns (JSON) are the caller's, cut from one text.
records::TStoredRecord StoredColumns(const THandledRequest& Handled, const THttpParams& Params);

// The columns handling gives with Want_Stored, made from a request handled with
// Want_Params (its decoded fields kept): the same row, made later. Handled.Params must
// be there.
records::TStoredRecord StoredColumnsOf(const THandledRequest& Handled);

// The whole row of an answered request: the handled request's columns (taken over from
// Record.Handled->Stored when handling gave them) with the time received, the peer, the
// status, the failure's message for a request that failed, and the capture's spot.
records::TStoredRecord StoredRecordOf(TRequestRecord& Record);

}  // namespace portico::app
