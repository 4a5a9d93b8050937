// Fuzz target: portico-ctl's text output of the web API's answers, on any JSON.
//
// Input: the body of an answer, any bytes (JSON or not).
// Properties: what the body parses to (nothing when it is not JSON) is shown by every view
// (the devices and records tables, the fields a line, the command's line) as UTF-8 whose
// only control character is the line feed ending each line, with none of the characters
// ShownInLog writes as "\uXXXX"; a table has a line per row and its heading, the fields
// one line per member, a command one line.
#include "fuzz/fuzz_check.h"
#include "text/shown_text.h"
#include "text/utf8.h"
#include "tools/ctl/ctl_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using portico::fuzz::FuzzCheck;
using portico::tools::ctl::TJson;

// A line is safe when the escaper would leave it as it is; its backslashes, which the
// escaper doubles, are left out of the comparison.
bool IsSafeLine(std::string_view Line) {
  std::string Without;
  std::copy_if(Line.begin(), Line.end(), std::back_inserter(Without),
               [](char C) { return C != '\\'; });
  return portico::ShownUtf8BytesInLog(Without) == Without;
}

// Checks Out and gives its number of lines.
std::size_t SafeLines(const std::string& Out) {
  FuzzCheck(portico::IsUtf8(Out), "the output is UTF-8");
  FuzzCheck(!Out.empty() && Out.back() == '\n', "the output ends with a line end");
  std::size_t Lines = 0;
  for (std::size_t Start = 0; Start < Out.size();) {
    const std::size_t End = Out.find('\n', Start);
    FuzzCheck(IsSafeLine(std::string_view(Out).substr(Start, End - Start)),
              "no control or invisible character reaches the terminal");
    ++Lines;
    Start = End + 1;
  }
  return Lines;
}

std::size_t RowsOf(const TJson& Answer, const char* Name) {
  if (!Answer.is_object()) return 0;
  const auto Rows = Answer.find(Name);
  return Rows != Answer.end() && Rows->is_array() ? Rows->size() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Body(reinterpret_cast<const char*>(Data), Size);
  const TJson Answer = TJson::parse(Body, nullptr, false);
  if (Answer.is_discarded()) return 0;

  using namespace portico::tools::ctl;
  FuzzCheck(SafeLines(DevicesTable(Answer)) == 1 + RowsOf(Answer, "devices"),
            "the devices table has a line per device and its heading");
  FuzzCheck(SafeLines(RecordsTable(Answer)) == 1 + RowsOf(Answer, "records"),
            "the records table has a line per record and its heading");
  const std::size_t Members = Answer.is_object() ? Answer.size() : 1;
  if (Members > 0)
    FuzzCheck(SafeLines(FieldLines(Answer)) == Members, "the fields have a line each");
  FuzzCheck(SafeLines(CommandStateLine(Answer)) == 1, "a command is one line");
  return 0;
}
