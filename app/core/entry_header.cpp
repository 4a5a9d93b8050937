#include "app/core/entry_header.h"

#include "text/shown_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace portico::app {
namespace {

// Breaking a time into local fields takes the time zone's lock in the C library; under
// load every I/O thread would queue on it. Each thread keeps the text of the last
// millisecond it wrote ("2026-12-15 09:12:03.456"), and only fills in the milliseconds
// while the second stays the same.
struct TSecondText {
  std::time_t Second = -1;
  std::int64_t Millisecond = INT64_MIN;  // since the epoch; none yet
  char Text[40] = {};                    // room for a year beyond 9999
  std::size_t Length = 0;
};

constexpr std::size_t Time_Length = 23;  // "2026-12-15 09:12:03.456"
// Room for everything of a header line but the texts a device chose (a port, numbers,
// the fixed words).
constexpr std::size_t Fixed_Room = 256;

bool IsPlain(char C) { return C >= 0x20 && C < 0x7F && C != '\\'; }
bool IsPlain(char16_t C) { return C >= 0x20 && C < 0x7F && C != u'\\'; }

// Text a device chose, as the log shows it: printable ASCII stands as it is (the usual
// case, copied once into the line), anything else goes through ShownInLog.
class TShownText {
 public:
  // Bytes as sent (a method, a path): UTF-8 where they are, each other byte "\xHH".
  explicit TShownText(std::string_view Bytes) {
    if (std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return IsPlain(C); }))
      FView = Bytes;
    else
      FView = FShown = ShownUtf8BytesInLog(Bytes);
  }
  explicit TShownText(TextView T) {
    if (std::all_of(T.begin(), T.end(), [](char16_t C) { return IsPlain(C); })) {
      FShown.resize(T.size());
      std::transform(T.begin(), T.end(), FShown.begin(),
                     [](char16_t C) { return static_cast<char>(C); });
    } else {
      FShown = ToUtf8(ShownInLog(T));
    }
    FView = FShown;
  }
  std::string_view View() const { return FView; }

 private:
  std::string FShown;
  std::string_view FView;
};

// Writes into a region of Line sized beforehand for the most it can take; Done gives the
// region back down to what was written. One allocation at most for a whole line.
class TLineWriter {
 public:
  TLineWriter(std::string& Line, std::size_t Most) : FLine(Line) {
    const std::size_t Start = Line.size();
    Line.resize(Start + Most);
    FAt = Line.data() + Start;
  }
  TLineWriter(const TLineWriter&) = delete;
  TLineWriter& operator=(const TLineWriter&) = delete;
  ~TLineWriter() { FLine.resize(static_cast<std::size_t>(FAt - FLine.data())); }

  void Put(std::string_view Text) {
    std::memcpy(FAt, Text.data(), Text.size());
    FAt += Text.size();
  }
  void Put(char C) { *FAt++ = C; }
  template <typename Number>
  void PutNumber(Number Value) {
    FAt = std::to_chars(FAt, FAt + 24, Value).ptr;
  }
  void PutTime(std::chrono::system_clock::time_point Time);
  void PutPeer(const http::TConnectionInfo& Connection) {
    const bool V6 = Connection.Peer_Address.find(':') != std::string::npos;
    if (V6) Put('[');
    Put(Connection.Peer_Address);
    if (V6) Put(']');
    Put(':');
    PutNumber(Connection.Peer_Port);
  }

 private:
  std::string& FLine;
  char* FAt;
};

void TLineWriter::PutTime(std::chrono::system_clock::time_point Time) {
  using namespace std::chrono;
  thread_local TSecondText Last;
  const auto Ms = time_point_cast<milliseconds>(Time);
  // Requests come many a millisecond under load: the whole text is kept for the last one.
  if (Ms.time_since_epoch().count() == Last.Millisecond) {
    Put(std::string_view(Last.Text, Last.Length));
    return;
  }
  // Floored, so that a time before 1970 is the second before and its milliseconds count up.
  const auto Whole_Second = floor<seconds>(Ms);
  const std::time_t Second = system_clock::to_time_t(Whole_Second);
  const auto Millis = static_cast<long>((Ms - Whole_Second).count());
  if (Second != Last.Second) {
    std::tm Local{};
    localtime_r(&Second, &Local);
    Last.Length = std::strftime(Last.Text, sizeof Last.Text - 4, "%Y-%m-%d %H:%M:%S", &Local);
    Last.Second = Second;
    Last.Text[Last.Length++] = '.';
    Last.Length += 3;
  }
  char* const Digits = Last.Text + Last.Length - 3;
  Digits[0] = static_cast<char>('0' + Millis / 100);
  Digits[1] = static_cast<char>('0' + Millis / 10 % 10);
  Digits[2] = static_cast<char>('0' + Millis % 10);
  Last.Millisecond = Ms.time_since_epoch().count();
  Put(std::string_view(Last.Text, Last.Length));
}

void PutFields(TLineWriter& W, const TRecordSummary& S, std::string_view Session_Id) {
  if (S.Message_Type != hmtNone) {
    W.Put("  Message_Type=");
    W.PutNumber(static_cast<unsigned>(S.Message_Type));
    if (const std::string_view Name = MessageTypeName(S.Message_Type); !Name.empty()) {
      W.Put(' ');
      W.Put(Name);
    }
  }
  if (S.Device_Id != 0) {
    W.Put("  Device_Id=");
    W.PutNumber(S.Device_Id);
  }
  if (!Session_Id.empty()) {
    W.Put("  Session_Id=");
    W.Put(Session_Id);
  }
  if (S.Card_Id != 0) {
    W.Put("  Card_Id=");
    W.PutNumber(S.Card_Id);
  }
}

// A message of ours, in UTF-8, that may quote what a device sent.
std::string ShownMessage(std::string_view Utf8) { return ToUtf8(ShownInLog(FromUtf8(Utf8))); }

// "<time>  <peer>  <status>  <word>: <message>", for what was not answered as asked.
void AppendStatusLine(std::string& Line, std::chrono::system_clock::time_point Time,
                      const http::TConnectionInfo& Connection, unsigned Status,
                      std::string_view Word, std::string_view Utf8_Message) {
  const std::string Message = ShownMessage(Utf8_Message);
  TLineWriter W(Line, Fixed_Room + Connection.Peer_Address.size() + Message.size());
  W.PutTime(Time);
  W.Put("  ");
  W.PutPeer(Connection);
  W.Put("  ");
  if (Status == 0)
    W.Put('-');
  else
    W.PutNumber(Status);
  W.Put("  ");
  W.Put(Word);
  W.Put(": ");
  W.Put(Message);
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point Time) {
  std::string Text;
  {
    TLineWriter W(Text, Time_Length + 8);  // a year beyond 9999 takes more
    W.PutTime(Time);
  }
  return Text;
}

std::string PeerText(const http::TConnectionInfo& Connection) {
  std::string Text;
  {
    TLineWriter W(Text, Connection.Peer_Address.size() + 16);
    W.PutPeer(Connection);
  }
  return Text;
}

std::string EntryHeaderLine(const TRequestRecord& Record) {
  std::string Line;
  AppendEntryHeaderLine(Line, Record);
  return Line;
}

void AppendEntryHeaderLine(std::string& Line, const TRequestRecord& Record) {
  if (!Record.Handled)
    return AppendStatusLine(Line, Record.Time_Received, Record.Connection, Record.Status, "failed",
                            Record.Failure);
  const THandledRequest& H = *Record.Handled;
  const TShownText Method(H.Request.Method);
  const TShownText Path(H.Request.Path);
  const TShownText Session_Id(H.Summary.Session_Id);
  const std::string Notice =
      H.Notices.empty() ? std::string() : ShownMessage(JoinedNotices(H.Notices));
  TLineWriter W(Line, Fixed_Room + Record.Connection.Peer_Address.size() + Method.View().size() +
                          Path.View().size() + Session_Id.View().size() + Notice.size());
  W.PutTime(Record.Time_Received);
  W.Put("  ");
  W.PutPeer(Record.Connection);
  W.Put("  ");
  W.Put(Method.View());
  W.Put(' ');
  W.Put(Path.View());
  W.Put("  ");
  W.PutNumber(Record.Status);
  W.Put("  ");
  W.PutNumber(H.Request.Body_Bytes);
  W.Put(" B  ");
  W.Put(FormName(H.Summary.Form));
  if (H.Summary.Block != TRequestBlock::None) {
    W.Put('+');
    W.Put(BlockName(H.Summary.Block));
  }
  W.Put(H.Summary.Enciphered ? "  enciphered" : "  plain");
  PutFields(W, H.Summary, Session_Id.View());
  if (!Notice.empty()) {
    W.Put("  -- ");
    W.Put(Notice);
  }
}

std::string RejectionLine(std::chrono::system_clock::time_point Time,
                          const http::TRejection& Rejection) {
  std::string Line;
  AppendStatusLine(Line, Time, Rejection.Connection, Rejection.Status,
                   Rejection.Status == 0 ? "lost" : "rejected", Rejection.Reason);
  return Line;
}

}  // namespace portico::app
