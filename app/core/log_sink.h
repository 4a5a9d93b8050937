// The log that a front end writes its answered requests into: an ordered list of text
// lines that can be added to and emptied, with changes grouped into one update so that a
// viewer shows each step once, complete. The window's text control and the headless
// server's standard output are its sinks; ShowParams and ShowReply write one request's
// entry into it.
#pragma once

#include "app/core/request_pipeline.h"
#include "text/text.h"

#include <string>

namespace portico::app {

// Used by one thread at a time.
class TLog {
 public:
  virtual ~TLog() = default;
  // Adds Line at the end of the log.
  virtual void Add(TextView Line) = 0;
  // Empties the log.
  virtual void Clear() = 0;
  // Updates nest; the changes made since the outermost BeginUpdate are shown (or
  // written) at its EndUpdate.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

// One update of a log, ended on every path (also when a step inside it fails).
class TLogUpdate {
 public:
  explicit TLogUpdate(TLog& Log) : FLog(Log) { FLog.BeginUpdate(); }
  ~TLogUpdate() { FLog.EndUpdate(); }
  TLogUpdate(const TLogUpdate&) = delete;
  TLogUpdate& operator=(const TLogUpdate&) = delete;

 private:
  TLog& FLog;
};

// The log entry of a handled request: empties the log first when the clear switch was
// on, then adds the entry's lines.
void ShowParams(TLog& Log, const THandledRequest& Handled);

// Appends an empty line and the reply text. The same lines as replacing the log's text
// by its CR LF-joined lines, a CR and the reply text, at a cost that does not grow with
// the log.
void ShowReply(TLog& Log, const TReply& Reply);

// ShowParams and ShowReply in one update; with a Header_Line, that line first (after the
// clear).
void ShowEntry(TLog& Log, const THandledRequest& Handled, TextView Header_Line = {});

// The request's notices, one line each: "-- " and the notice.
void ShowNotices(TLog& Log, const THandledRequest& Handled);

// The headless log's text: each line as UTF-8 followed by "\n", appended to Out. Lines
// outside an update and those of an update that has ended stay: Clear only drops the
// lines of the update under way.
class TUtf8Log final : public TLog {
 public:
  explicit TUtf8Log(std::string& Out) : FOut(Out), FUpdate_Start(Out.size()) {}
  void Add(TextView Line) override;
  void Clear() override { FOut.resize(FUpdate_Start); }
  void BeginUpdate() override {
    if (FDepth++ == 0) FUpdate_Start = FOut.size();
  }
  void EndUpdate() override {
    if (FDepth > 0) --FDepth;
  }

 private:
  std::string& FOut;
  std::size_t FUpdate_Start;  // where the outermost update under way began in FOut
  int FDepth = 0;
};

// A log that discards everything.
class TNullLog final : public TLog {
 public:
  void Add(TextView) override {}
  void Clear() override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}
};

}  // namespace portico::app
