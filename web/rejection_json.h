// The JSON of the page's list of refused and lost requests, written as the records' JSON
// is (page_json.h): UTF-8, the invisible and bidirectional characters escaped.
#pragma once

#include "records/rejection.h"

#include <string>

namespace portico::web {

// {"rejections":[{"Id","Time_Received","Peer_Address","Peer_Port","Status","Kind",
// "Reason"}, ...],"more":MORE}, newest first.
std::string RejectionPageJson(const records::TRejectionPage& Page);

}  // namespace portico::web
