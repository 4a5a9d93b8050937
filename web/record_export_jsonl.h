// An export as JSON lines: one record a line, each line one JSON object.
#pragma once

#include "web/record_export_writer.h"

#include <memory>

namespace portico::web {

// Each line is what /api/records/{id} gives of the record (RecordDetailJson), without its
// raw request: that is /api/records/{id}/raw's. Stopped is a last line
// {"truncated": SENTENCE}.
std::unique_ptr<IExportWriter> MakeJsonLinesWriter();

}  // namespace portico::web
