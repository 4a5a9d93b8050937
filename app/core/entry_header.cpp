#include "app/core/entry_header.h"

#include "text/shown_text.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iterator>

namespace portico::app {
namespace {

// Breaking a time into local fields takes the time zone's lock in the C library; under
// load every I/O thread would queue on it. Each thread keeps the text of the last second
// it wrote and only fills in the milliseconds while the second stays the same.
struct TSecondText {
  std::time_t Second = -1;
  char Text[24] = {};
};

// Bytes as sent (a path, a method), each byte the character of its code. Most are
// printable ASCII, which is shown as it stands.
void AppendShown(std::string& Line, std::string_view Bytes) {
  const bool Plain = std::all_of(Bytes.begin(), Bytes.end(),
                                 [](char C) { return C >= 0x20 && C < 0x7F && C != '\\'; });
  if (Plain) {
    Line += Bytes;
  } else {
    Line += ToUtf8(ShownInLog(AsciiToText(Bytes)));
  }
}

template <typename Number>
void AppendNumber(std::string& Line, Number Value) {
  char Digits[24];
  const auto Result = std::to_chars(std::begin(Digits), std::end(Digits), Value);
  Line.append(Digits, Result.ptr);
}
// A message of ours, in UTF-8, that may quote what a device sent.
std::string ShownMessage(std::string_view Utf8) { return ToUtf8(ShownInLog(FromUtf8(Utf8))); }

void AppendPart(std::string& Line, std::string_view Part) {
  Line += "  ";
  Line += Part;
}

void AppendFields(std::string& Line, const TRecordSummary& S) {
  if (S.Message_Type != hmtNone) {
    AppendPart(Line, "Message_Type=");
    AppendNumber(Line, static_cast<unsigned>(S.Message_Type));
    if (const std::string_view Name = MessageTypeName(S.Message_Type); !Name.empty())
      (Line += ' ') += Name;
  }
  if (S.Device_Id != 0) {
    AppendPart(Line, "Device_Id=");
    AppendNumber(Line, S.Device_Id);
  }
  if (!S.Session_Id.empty()) {
    AppendPart(Line, "Session_Id=");
    Line += ToUtf8(ShownInLog(S.Session_Id));
  }
  if (S.Card_Id != 0) {
    AppendPart(Line, "Card_Id=");
    AppendNumber(Line, S.Card_Id);
  }
}

void AppendPeer(std::string& Line, const http::TConnectionInfo& Connection) {
  const bool V6 = Connection.Peer_Address.find(':') != std::string::npos;
  if (V6) Line += '[';
  Line += Connection.Peer_Address;
  if (V6) Line += ']';
  Line += ':';
  AppendNumber(Line, Connection.Peer_Port);
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point Time) {
  std::string Text;
  AppendLocalTime(Text, Time);
  return Text;
}

void AppendLocalTime(std::string& Line, std::chrono::system_clock::time_point Time) {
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
  Line += Last.Text;
  Line += '.';
  Line += static_cast<char>('0' + Millis / 100);
  Line += static_cast<char>('0' + Millis / 10 % 10);
  Line += static_cast<char>('0' + Millis % 10);
}

std::string PeerText(const http::TConnectionInfo& Connection) {
  std::string Text;
  AppendPeer(Text, Connection);
  return Text;
}

std::string EntryHeaderLine(const TRequestRecord& Record) {
  std::string Line;
  Line.reserve(160);
  AppendEntryHeaderLine(Line, Record);
  return Line;
}

void AppendEntryHeaderLine(std::string& Line, const TRequestRecord& Record) {
  AppendLocalTime(Line, Record.Time_Received);
  Line += "  ";
  AppendPeer(Line, Record.Connection);
  Line += "  ";
  if (!Record.Handled) {
    AppendNumber(Line, Record.Status);
    AppendPart(Line, "failed: " + ShownMessage(Record.Failure));
    return;
  }
  const THandledRequest& H = *Record.Handled;
  AppendShown(Line, H.Request.Method);
  Line += ' ';
  AppendShown(Line, H.Request.Path);
  Line += "  ";
  AppendNumber(Line, Record.Status);
  Line += "  ";
  AppendNumber(Line, H.Request.Body_Bytes);
  Line += " B";
  AppendPart(Line, FormName(H.Summary.Form));
  if (H.Summary.Block != TRequestBlock::None) (Line += '+') += BlockName(H.Summary.Block);
  AppendPart(Line, H.Summary.Enciphered ? "enciphered" : "plain");
  AppendFields(Line, H.Summary);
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
