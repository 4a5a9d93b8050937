#include "app/core/request_log.h"

#include <ostream>

namespace portico::app {

void TStreamLog::Add(TextView Line) {
  FPending += ToUtf8(Line);
  FPending += '\n';
  if (FDepth == 0) {
    FOut.write(FPending.data(), static_cast<std::streamsize>(FPending.size()));
    FPending.clear();
  }
}

void TStreamLog::Clear() { FPending.clear(); }

void TStreamLog::EndUpdate() {
  if (FDepth > 0 && --FDepth > 0) return;
  if (FPending.empty()) return;
  FOut.write(FPending.data(), static_cast<std::streamsize>(FPending.size()));
  FPending.clear();
}

void TStreamLog::Flush() { FOut.flush(); }

}  // namespace portico::app
