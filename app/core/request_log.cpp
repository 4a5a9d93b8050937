/*
 * Writes a handled request's entry and reply into a log, and gathers log lines as UTF-8.
 * ShowEntry's own update encloses those of its two steps, so both reach the output together. Add
 * and Clear work on FPending, which EndUpdate appends to FOut.
 */
#include "app/core/request_log.h"

namespace portico::app {

void ShowParams(TLog& Log, const THandledRequest& Handled) {
  TLogUpdate Update(Log);
  if (Handled.Clear_Log) Log.Clear();
  const std::size_t Entry_Lines = Handled.Log_Lines.size() >= 2 ? Handled.Log_Lines.size() - 2 : 0;
  for (std::size_t i = 0; i < Entry_Lines; ++i) Log.Add(Handled.Log_Lines[i]);
}

void ShowReply(TLog& Log, const TReply& Reply) {
  TLogUpdate Update(Log);
  Log.Add(Text());
  Log.Add(ReplyShownInLog(Reply));
}

void ShowEntry(TLog& Log, const THandledRequest& Handled) {
  TLogUpdate Update(Log);
  ShowParams(Log, Handled);
  ShowReply(Log, Handled.Reply);
}

void TUtf8Log::Add(TextView Line) {
  // Log lines are mostly ASCII (hyphens, names, the reply): those are copied as they
  // stand, sparing a temporary string per line.
  const std::size_t Start = FPending.size();
  FPending.resize(Start + Line.size());
  char* Out = FPending.data() + Start;
  std::size_t i = 0;
  for (; i < Line.size() && Line[i] < 0x80; ++i) Out[i] = static_cast<char>(Line[i]);
  // For "abç" the loop stops at i = 2: "ab" stays, the unused tail is cut and only "ç" is
  // converted.
  if (i < Line.size()) {
    FPending.resize(Start + i);
    FPending += ToUtf8(Line.substr(i));
  }
  FPending += '\n';
  if (FDepth == 0) EndUpdate();
}

void TUtf8Log::Clear() { FPending.clear(); }

void TUtf8Log::EndUpdate() {
  // Depth 2 drops to 1 and writes nothing; 1 drops to 0 and writes. Add calls this at depth 0,
  // which writes without counting below zero.
  if (FDepth > 0 && --FDepth > 0) return;
  FOut += FPending;
  FPending.clear();
}

}  // namespace portico::app
