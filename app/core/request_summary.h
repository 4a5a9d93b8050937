// What a request's one-line summary (the header line of its log entry) and its JSON record
// say about how it came: the fields' carrier (query, form, multipart), the block, whether
// it was enciphered, and the fields that tell a request apart at a glance.
#pragma once

#include "protocol/portico.h"
#include "text/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace portico::app {

struct TRecordSummary {
  TRequestForm Form = TRequestForm::Query;
  TRequestBlock Block = TRequestBlock::None;
  // The cipher switch was on and the request carried something to decipher (a block, or
  // a multipart form's parts).
  bool Enciphered = false;
  // Blocks or parts that were enciphered but deciphered to nothing (a wrong password).
  std::size_t Undeciphered = 0;
  THttpMessageType Message_Type = hmtNone;
  std::uint32_t Device_Id = 0;
  std::uint64_t Card_Id = 0;
  Text Session_Id;
};

TRecordSummary SummarizeRecord(const TPortico& Portico);

// "query", "form", "multipart".
std::string_view FormName(TRequestForm Form);
// "none", "b", "b_urlencoded".
std::string_view BlockName(TRequestBlock Block);
// "None", "Read_Card", "I_Am_Here", "Log_Record", "Completed"; empty for other values.
std::string_view MessageTypeName(THttpMessageType Type);

}  // namespace portico::app
