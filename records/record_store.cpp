// Placeholder until the SQLite store lands: opening a store fails.
#include "records/record_store.h"

#include <stdexcept>

namespace portico::records {

struct TRecordStore::TState {
  std::string Path;
};

TRecordStore::TRecordStore(TRecordStoreOptions Options, TReport) {
  throw std::runtime_error(Options.Path + ": record store not built yet");
}
TRecordStore::~TRecordStore() = default;
std::int64_t TRecordStore::Last_Id() const { return 0; }
void TRecordStore::Add(TShared) {}
void TRecordStore::Flush() {}
TRecordPage TRecordStore::Find(const TRecordFilter&) { return {}; }
std::optional<TStoredRecord> TRecordStore::Get(std::int64_t) { return std::nullopt; }
std::uint64_t TRecordStore::Stored() const { return 0; }
std::uint64_t TRecordStore::Not_Stored() const { return 0; }
const std::string& TRecordStore::Path() const { return FState->Path; }

}  // namespace portico::records
