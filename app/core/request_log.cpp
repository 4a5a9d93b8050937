#include "app/core/request_log.h"

#include <ostream>

namespace portico::app {

void TStreamLog::Add(TextView Line) {
  // Log lines are mostly ASCII (hyphens, names, the reply): those are copied as they
  // stand, sparing a temporary string per line on the window's thread.
  const std::size_t Start = FPending.size();
  FPending.resize(Start + Line.size());
  char* Out = FPending.data() + Start;
  std::size_t i = 0;
  for (; i < Line.size() && Line[i] < 0x80; ++i) Out[i] = static_cast<char>(Line[i]);
  if (i < Line.size()) {
    FPending.resize(Start + i);
    FPending += ToUtf8(Line.substr(i));
  }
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
