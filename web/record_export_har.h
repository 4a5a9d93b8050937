// An export as HAR 1.2 (the HTTP Archive that browsers' network panels and request
// inspectors read): one entry per record, its request rebuilt from the raw bytes when they
// were captured, its response the reply the server sent.
#pragma once

#include "web/record_export_writer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace portico::web {

struct THarOptions {
  // The creator's version, "Portico" being its name.
  std::string Version;
  // The most of each captured request read into its entry (its head and body).
  std::size_t Max_Raw_Bytes = std::size_t{64} * 1024;
};

// The HAR writer: {"log":{"version":"1.2","creator":{...},"entries":[...],"comment":...}}.
// An entry's request holds the method, the URL (http://HOST/TARGET, the Host header and
// the target as the device sent them), the HTTP version, the headers, the query's pairs and
// the body as postData, all from the capture; a body that is not UTF-8 is read byte by byte
// as Latin-1 and said in the entry's comment, as is a capture cut at Max_Raw_Bytes. A
// record without a capture (or whose capture is gone) has the record's method, the URL
// http://portico.invalid/PATH (the host and the query are not kept in a record) and a
// comment that says so. The response holds the status and the reply's text; times are
// 0 (a record keeps no durations). The log's comment says how many records it holds, and
// Stopped when it is not empty.
std::unique_ptr<IExportWriter> MakeHarWriter(THarOptions Options);

}  // namespace portico::web
