// An export as CSV (RFC 4180, UTF-8, CRLF line ends): a header row of the store's column
// names and one row per record, each cell guarded against a spreadsheet reading it as a
// formula.
#pragma once

#include "web/record_export_writer.h"

#include <memory>
#include <string>
#include <string_view>

namespace portico::web {

// Appends Text to Out as one cell: with a leading "'" when it begins with "=", "+", "-",
// "@", a tab or a CR (which a spreadsheet would run as a formula), then in double quotes,
// its quotes doubled, when it holds a comma, a double quote, a CR or an LF. Any other byte
// stands as it is.
void AppendCsvText(std::string& Out, std::string_view Text);

// The CSV writer. Its first bytes are the UTF-8 byte order mark, which spreadsheets need to
// read the cells as UTF-8 (a Turkish letter otherwise reads as two others); numbers the
// server writes (Ids, ports, statuses, a negative Reader_Num) are cells of digits, never
// guarded; a flag is 0 or 1 and a missing Capture_Offset an empty cell. Stopped is a last
// row of one cell, "# truncated: " and the sentence.
std::unique_ptr<IExportWriter> MakeCsvWriter();

}  // namespace portico::web
