#include "app/core/entry_header.h"

#include "text/shown_text.h"

#include <cstdio>
#include <ctime>

namespace portico::app {
namespace {

// Breaking a time into local fields takes the time zone's lock in the C library; under
// load every I/O thread would queue on it. Each thread keeps the text of the last second
// it wrote and only fills in the milliseconds while the second stays the same.
struct TSecondText {
  std::time_t Second = -1;
  char Text[24] = {};
};

// Bytes as sent (a path, a method), each byte the character of its code.
std::string Shown(std::string_view Bytes) { return ToUtf8(ShownInLog(AsciiToText(Bytes))); }
// A message of ours, in UTF-8, that may quote what a device sent.
std::string ShownMessage(std::string_view Utf8) { return ToUtf8(ShownInLog(FromUtf8(Utf8))); }

void AppendPart(std::string& Line, std::string_view Part) {
  Line += "  ";
  Line += Part;
}

void AppendFields(std::string& Line, const TRecordSummary& S) {
  if (S.Message_Type != hmtNone) {
    std::string Part = "Message_Type=" + std::to_string(static_cast<unsigned>(S.Message_Type));
    if (const std::string_view Name = MessageTypeName(S.Message_Type); !Name.empty())
      (Part += ' ') += Name;
    AppendPart(Line, Part);
  }
  if (S.Device_Id != 0) AppendPart(Line, "Device_Id=" + std::to_string(S.Device_Id));
  if (!S.Session_Id.empty()) AppendPart(Line, "Session_Id=" + ToUtf8(ShownInLog(S.Session_Id)));
  if (S.Card_Id != 0) AppendPart(Line, "Card_Id=" + std::to_string(S.Card_Id));
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point Time) {
  using namespace std::chrono;
  thread_local TSecondText Last;
  const auto Ms = time_point_cast<milliseconds>(Time);
  const std::time_t Second = system_clock::to_time_t(time_point_cast<seconds>(Ms));
  long Millis = static_cast<long>((Ms.time_since_epoch() % seconds(1)).count());
  if (Millis < 0) Millis += 1000;
  if (Second != Last.Second) {
    std::tm Local{};
    localtime_r(&Second, &Local);
    std::strftime(Last.Text, sizeof Last.Text, "%Y-%m-%d %H:%M:%S", &Local);
    Last.Second = Second;
  }
  char Buffer[40];
  std::snprintf(Buffer, sizeof Buffer, "%s.%03ld", Last.Text, Millis);
  return Buffer;
}

std::string PeerText(const http::TConnectionInfo& Connection) {
  const bool V6 = Connection.Peer_Address.find(':') != std::string::npos;
  return (V6 ? "[" + Connection.Peer_Address + "]" : Connection.Peer_Address) + ":" +
         std::to_string(Connection.Peer_Port);
}

std::string EntryHeaderLine(const TRequestRecord& Record) {
  std::string Line = LocalTimeText(Record.Time_Received);
  AppendPart(Line, PeerText(Record.Connection));
  if (!Record.Handled) {
    AppendPart(Line, std::to_string(Record.Status));
    AppendPart(Line, "failed: " + ShownMessage(Record.Failure));
    return Line;
  }
  const THandledRequest& H = *Record.Handled;
  AppendPart(Line, Shown(H.Request.Method) + " " + Shown(H.Request.Path));
  AppendPart(Line, std::to_string(Record.Status));
  AppendPart(Line, std::to_string(H.Request.Body_Bytes) + " B");
  std::string Carrier(FormName(H.Summary.Form));
  if (H.Summary.Block != TRequestBlock::None) (Carrier += '+') += BlockName(H.Summary.Block);
  AppendPart(Line, Carrier);
  AppendPart(Line, H.Summary.Enciphered ? "enciphered" : "plain");
  AppendFields(Line, H.Summary);
  return Line;
}

std::string RejectionLine(std::chrono::system_clock::time_point Time,
                          const http::TRejection& Rejection) {
  std::string Line = LocalTimeText(Time);
  AppendPart(Line, PeerText(Rejection.Connection));
  if (Rejection.Status == 0) {
    AppendPart(Line, "-");
    AppendPart(Line, "lost: " + ShownMessage(Rejection.Reason));
  } else {
    AppendPart(Line, std::to_string(Rejection.Status));
    AppendPart(Line, "rejected: " + ShownMessage(Rejection.Reason));
  }
  return Line;
}

}  // namespace portico::app
