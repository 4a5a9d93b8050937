// A record written out in full, so that fuzz targets can compare two decodings: the
// record display of the log, which shows every field (the password in clear).
#pragma once

#include "app/core/parameter_log.h"
#include "protocol/http_params.h"
#include "protocol/name_value_list.h"

#include <vector>

namespace portico::fuzz {

inline std::vector<Text> RecordLines(const THttpParams& Params) {
  TNameValueList Lines;
  app::AppendLogEntry(Lines, Params);
  app::AppendRecordDisplay(Lines, Params, /*Show_Password=*/true);
  return Lines.Lines();
}

}  // namespace portico::fuzz
