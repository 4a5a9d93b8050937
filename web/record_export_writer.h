// What writes an export's records in one format (CSV, JSON lines, HAR): its text made
// record by record and taken piece by piece, so that an export of any length is sent as
// it is made and never held whole.
#pragma once

#include "records/stored_record.h"

#include <string>
#include <string_view>

namespace portico::web {

class IExportWriter {
 public:
  virtual ~IExportWriter() = default;

  // What comes before the first record (a header row, an opening); called once, first.
  virtual void Begin() = 0;
  // One record, after those added before.
  virtual void Add(const records::TStoredRecord& Record) = 0;
  // What comes after the last record; called once, last. Stopped, when not empty, is a
  // sentence saying why the export ends before every record it selects (its cap, a batch
  // past its budget): the format's last line or comment says it.
  virtual void End(std::string_view Stopped) = 0;

  // The text written since the last Take; the writer goes on after it.
  std::string Take() {
    std::string Piece;
    Piece.swap(FText);
    return Piece;
  }
  // The bytes written and not yet taken.
  std::size_t Pending() const { return FText.size(); }

 protected:
  std::string FText;
};

}  // namespace portico::web
