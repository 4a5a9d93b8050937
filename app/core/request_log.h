// The log that the request handler writes: an ordered list of text lines that can be
// added to and emptied, with changes grouped into one update so that a viewer shows each
// step once, complete. The window's text control and standard output are its sinks.
#pragma once

#include "protocol/text.h"

#include <iosfwd>
#include <string>

namespace portico::app {

// Used on the window's thread only.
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

// The headless log: each line as UTF-8 followed by "\n". An update's lines leave in one
// write when the update ends, so a reader never sees half an entry; a line added outside
// an update is written at once. Lines already written cannot be taken back, so Clear
// only drops the lines of the update under way. Flush hands the written lines on.
class TStreamLog final : public TLog {
 public:
  explicit TStreamLog(std::ostream& Out) : FOut(Out) {}
  void Add(TextView Line) override;
  void Clear() override;
  void BeginUpdate() override { ++FDepth; }
  void EndUpdate() override;
  void Flush();

 private:
  std::ostream& FOut;
  std::string FPending;
  int FDepth = 0;
};

// A log that discards everything (the log's place when standard output carries JSON).
class TNullLog final : public TLog {
 public:
  void Add(TextView) override {}
  void Clear() override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}
};

}  // namespace portico::app
