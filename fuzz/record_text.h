// A record written out in full, so that fuzz targets can compare two decodings: the
// record display of the log, which shows every field (the password in clear), with the
// data bytes kept apart. The display dumps the data in hex, and a Data_Count can pad
// them to a mebibyte; comparing the bytes themselves keeps such inputs cheap.
#pragma once

#include "app/core/log_entry.h"
#include "protocol/http_params.h"
#include "protocol/name_value_list.h"

#include <utility>
#include <vector>

namespace portico::fuzz {

struct TRecordText {
  std::vector<Text> Lines;  // the log entry and the record display, data left out
  Bytes Data;
  bool operator==(const TRecordText&) const = default;
};

inline TRecordText RecordText(THttpParams Params) {
  TRecordText Record;
  Record.Data = std::move(Params.Data);
  Params.Data.clear();
  TNameValueList Lines;
  app::AppendLogEntry(Lines, Params);
  app::AppendRecordDisplay(Lines, Params, /*Show_Password=*/true);
  Record.Lines = Lines.Lines();
  return Record;
}

}  // namespace portico::fuzz
