// The JSON the page reads: a page of the records table, a record's detail, the counters,
// an error. Written by nlohmann's writer as UTF-8 (bytes that are not UTF-8 become U+FFFD),
// with the line and paragraph separators, the C1 and the bidirectional controls escaped as
// "\uXXXX", so that a device's text stays one line of JSON and a script reading it sees it
// unchanged.
#pragma once

#include "records/record_book.h"
#include "web/captured_request.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico::web {

// How much of each text a row shows (a device's texts may be of any length), and of the
// user parameters ("name=value, ..."); a text cut ends in "…". The detail shows them all.
inline constexpr std::size_t Row_Text_Bytes = 160;

// {"records":[ROW, ...],"more":MORE}: each ROW holds what the table and the live tail show
// of a record (Id, Time_Received, Peer_Address, Peer_Port, Status, Undeciphered,
// Message_Type, Device_Id, Session_Id, Card_Id, Reader_Num, Log_Event, Notice; texts cut)
// and "Params", the user parameters' shortened text.
std::string RecordPageJson(const records::TRecordPage& Page);

// The rows of Records (newest first), the number of records of the batch left out and
// the counters, as one live event's data: {"records":[ROW, ...],"skipped":N,"counters":{...}}.
std::string LiveRecordsJson(
    const std::vector<std::shared_ptr<const records::TStoredRecord>>& Records, std::size_t Skipped,
    const records::TRecordCounters& Counters);

// {"record":ROW}: the record a wait was answered with, as a row of the table.
std::string WaitedRecordJson(const records::TRecordRow& Record);

// Every column of Record (TStoredRecord's names), "User_Params" as [[name, value], ...],
// "Record" as the object it holds (null when empty, its text when it is not JSON),
// "Reply", "Capture_File", "Capture_Offset", "Captured", and when the request was captured
// "Raw_Request" ({"Text","Bytes_As","Shown_Bytes","Total_Bytes","Cut"}) or
// "Raw_Request_Error" (why it cannot be shown).
std::string RecordDetailJson(const records::TStoredRecord& Record,
                             const std::optional<TCapturedText>& Raw_Request,
                             std::string_view Raw_Request_Error);

// {"answered":A,"rejected":R,"lost":L,"undeciphered":U,"not_stored":N}
std::string CountersJson(const records::TRecordCounters& Counters);

// {"error":"Message"}
std::string ErrorJson(std::string_view Message);

}  // namespace portico::web
