#include "web_fixture.h"

#include <stdexcept>

namespace portico::web::test {

records::TStoredRecord CardRead(std::string Time_Received) {
  records::TStoredRecord Record;
  Record.Time_Received = std::move(Time_Received);
  Record.Peer_Address = "127.0.0.1";
  Record.Peer_Port = 40000;
  Record.Method = "GET";
  Record.Path = "/portico";
  Record.Form = "query";
  Record.Block = "none";
  Record.Message_Type = 1;
  Record.Device_Id = 1001;
  Record.Session_Id = "S-1";
  Record.Card_Id = "1234567";
  Record.Reader_Num = 2;
  Record.Log_Time = "2026-12-15T10:11:12.000";
  Record.Log_Event = 21;
  Record.User_Params = R"([["door","front"]])";
  Record.Record = R"({"User_Params":[["door","front"]],"Session_Id":"S-1","Password":"********"})";
  Record.Reply = "<RL_BEGIN><RL0>2000</RL0></RL_END>";
  return Record;
}

TWebOptions WebTest::TestOptions() {
  TWebOptions Options;
  Options.Batch_Interval = std::chrono::milliseconds(5);
  return Options;
}

void WebTest::StartServer(TWebOptions Options, TWebAddress Address) {
  FServer = std::make_unique<TWebServer>(std::move(Address), Book, std::move(Options));
}

std::string WebTest::Host() const { return "127.0.0.1:" + std::to_string(Port()); }

TReplyMessage WebTest::Request(std::string_view Method, std::string_view Target,
                               std::string_view Host_Header, std::string_view More_Headers) {
  TLoopbackClient Client(Port());
  std::string Bytes = std::string(Method) + " " + std::string(Target) + " HTTP/1.1\r\nHost: " +
                      (Host_Header.empty() ? Host() : std::string(Host_Header)) + "\r\n" +
                      std::string(More_Headers) + "\r\n";
  Client.Send(Bytes);
  return Client.ReadReply(Method == "HEAD");
}

TViewer::TViewer(std::uint16_t Port, const std::string& Host) : FClient(Port) {
  FClient.Send("GET /events HTTP/1.1\r\nHost: " + Host + "\r\nAccept: text/event-stream\r\n\r\n");
  FHead = FClient.ReadUntil("\r\n\r\n");
  if (FHead.rfind("HTTP/1.1 200 ", 0) != 0) throw std::runtime_error("no stream: " + FHead);
}

TSseEvent TViewer::Next(std::chrono::milliseconds Timeout) {
  for (;;) {
    const std::string Block = FClient.ReadUntil("\n\n", Timeout);
    TSseEvent Event{"message", ""};
    bool Has_Data = false;
    std::size_t Start = 0;
    while (Start < Block.size()) {
      const std::size_t End = Block.find('\n', Start);
      const std::string Line = Block.substr(Start, End - Start);
      Start = End + 1;
      if (Line.rfind("event: ", 0) == 0) Event.Name = Line.substr(7);
      if (Line.rfind("data: ", 0) == 0) {
        Event.Data += Line.substr(6);
        Has_Data = true;
      }
    }
    if (Has_Data) return Event;
  }
}

TSseEvent TViewer::NextNamed(std::string_view Name, std::chrono::milliseconds Timeout) {
  for (;;) {
    TSseEvent Event = Next(Timeout);
    if (Event.Name == Name) return Event;
  }
}

}  // namespace portico::web::test
