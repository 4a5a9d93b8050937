#include "app/core/log_sink.h"

#include "app/core/log_entry.h"

namespace portico::app {

void ShowParams(TLog& Log, const THandledRequest& Handled) {
  TLogUpdate Update(Log);
  if (Handled.Clear_Log) Log.Clear();
  for (const TextView Line : Handled.Entry_Lines) Log.Add(Line);
}

void ShowReply(TLog& Log, const TReply& Reply) {
  TLogUpdate Update(Log);
  Log.Add(Text());
  Log.Add(ReplyShownInLog(Reply));
}

void ShowEntry(TLog& Log, const THandledRequest& Handled, TextView Header_Line) {
  TLogUpdate Update(Log);
  if (Header_Line.empty()) {
    ShowParams(Log, Handled);
  } else {
    if (Handled.Clear_Log) Log.Clear();
    Log.Add(Header_Line);
    for (const TextView Line : Handled.Entry_Lines) Log.Add(Line);
  }
  ShowReply(Log, Handled.Reply);
}

void ShowNotices(TLog& Log, const THandledRequest& Handled) {
  for (const std::string& Notice : Handled.Notices) Log.Add(FromUtf8("-- " + Notice));
}

void TUtf8Log::Add(TextView Line) {
  AppendUtf8Line(FOut, Line);
  if (FDepth == 0) FUpdate_Start = FOut.size();  // a line outside an update stays
}

}  // namespace portico::app
