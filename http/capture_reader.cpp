#include "http/capture_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <istream>
#include <sstream>

namespace portico::http {
namespace {

namespace bhttp = boost::beast::http;

constexpr std::size_t ChunkBytes = 64u << 10;

// A capture cut in the middle of a request (a crash while it was written, a copy taken
// while the server wrote): reported with the offset where that request begins, so that
// the capture can be cut there and every request before it is whole.
constexpr const char* TornHead = "torn request: the capture ends inside its head";
constexpr const char* TornBody = "torn request: the capture ends inside its body";

// The head with every line break that is a bare LF turned into CR LF.
std::string WithCrLf(std::string_view Head) {
  std::string Out;
  Out.reserve(Head.size() + 64);
  for (std::size_t i = 0; i < Head.size(); ++i) {
    if (Head[i] == '\n' && (i == 0 || Head[i - 1] != '\r')) Out += '\r';
    Out += Head[i];
  }
  return Out;
}

}  // namespace

TCaptureReader::TCaptureReader(std::istream& In) : FIn(In) {}

bool TCaptureReader::Fill() {
  if (FAt_End) return false;
  // One byte waits for data; the rest takes what is at hand without waiting, so a
  // capture that arrives through a pipe is decoded as its requests come in.
  const int First = FIn.get();
  if (First == std::char_traits<char>::eof()) {
    FAt_End = true;
    if (FIn.bad()) NoteReadFailure();
    return false;
  }
  FBuffer += static_cast<char>(First);
  const std::size_t Old = FBuffer.size();
  FBuffer.resize(Old + ChunkBytes);
  const auto Got = static_cast<std::size_t>(std::max<std::streamsize>(
      FIn.readsome(FBuffer.data() + Old, static_cast<std::streamsize>(ChunkBytes)), 0));
  FBuffer.resize(Old + Got);
  if (FIn.bad()) {
    FAt_End = true;
    NoteReadFailure();
  }
  return true;
}

void TCaptureReader::Consume(std::size_t Count) {
  FBuffer.erase(0, Count);
  FConsumed += Count;
}

void TCaptureReader::NoteReadFailure() {
  FRead_Failed = true;
  FFault = TCaptureFault::cfRead_Failed;
  FError_Offset = FConsumed + FBuffer.size();  // where the data stopped coming
}

std::string TCaptureReader::Error_Position() const {
  return "request " + std::to_string(Error_Request_Number()) + " (byte " +
         std::to_string(FError_Offset) + ")";
}

namespace {

// The kind of a parser's error.
TCaptureFault FaultOf(const boost::beast::error_code& Ec) {
  return Ec == bhttp::error::bad_version ? TCaptureFault::cfBad_Version : TCaptureFault::cfNot_Http;
}

}  // namespace

void TCaptureReader::Fail(TCaptureFault Fault, std::string Why, std::size_t At) {
  FFault = Fault;
  FStopped = true;
  FError = std::move(Why);
  FError_Offset = At;
}

bool TCaptureReader::SkipLineBreaks() {
  // One empty line (CR LF or a bare LF) before a request is taken as the end of the one
  // before, as the server takes it; a second in a row is not HTTP, unless nothing but
  // line breaks follows to the end of the capture (an editor's last line end).
  bool Skipped = false;
  while (true) {
    if (FBuffer.empty() && !Fill()) return false;
    if (FBuffer[0] == '\r' && FBuffer.size() < 2) {
      if (Fill()) continue;
      Consume(FBuffer.size());  // a lone CR at the end of the capture
      return false;
    }
    const std::size_t Empty_Line = FBuffer[0] == '\n'                   ? 1
                                   : FBuffer.compare(0, 2, "\r\n") == 0 ? 2
                                                                        : 0;
    if (Empty_Line == 0) return true;
    if (Skipped) {
      const std::size_t At = FConsumed;
      while (true) {
        const std::size_t Breaks = FBuffer.find_first_not_of("\r\n");
        if (Breaks != std::string::npos) {
          Fail(TCaptureFault::cfNot_Http, "more than one empty line before a request", At);
          return false;
        }
        Consume(FBuffer.size());
        if (!Fill()) return false;
      }
    }
    Skipped = true;
    Consume(Empty_Line);
  }
}

std::optional<std::size_t> TCaptureReader::FindHeadEnd() {
  std::size_t From = 0;
  while (true) {
    for (std::size_t i = From; i < FBuffer.size(); ++i) {
      if (FBuffer[i] != '\n') continue;
      if (i + 1 < FBuffer.size() && FBuffer[i + 1] == '\n') return i + 2;
      if (i + 2 < FBuffer.size() && FBuffer[i + 1] == '\r' && FBuffer[i + 2] == '\n') return i + 3;
    }
    // The last two bytes may begin the empty line; look at them again with more data.
    From = FBuffer.size() < 2 ? 0 : FBuffer.size() - 2;
    if (FBuffer.size() > MaxCapturedHeadBytes || !Fill()) return std::nullopt;
  }
}

bool TCaptureReader::ReadHead(TParser& Parser, std::size_t Start) {
  boost::beast::error_code Ec;
  // The head goes to the parser whole, with CR LF line ends; without an end it goes as
  // it is, so that the parser names what is wrong.
  const std::optional<std::size_t> Head_End = FindHeadEnd();
  const std::size_t Head_Size = Head_End.value_or(FBuffer.size());
  const std::string Head = WithCrLf(std::string_view(FBuffer).substr(0, Head_Size));
  std::size_t Used_Of_Head = 0;
  while (Used_Of_Head < Head.size() && !Parser.is_done()) {
    const std::size_t Used =
        Parser.put(boost::asio::buffer(Head.data() + Used_Of_Head, Head.size() - Used_Of_Head), Ec);
    Used_Of_Head += Used;
    if (Ec == bhttp::error::need_more) Ec = {};
    if (Ec || Used == 0) break;
  }
  if (!Ec && !Parser.is_header_done()) {
    if (FBuffer.size() > MaxCapturedHeadBytes) {
      Fail(TCaptureFault::cfHead_Too_Long,
           "request head longer than " + std::to_string(MaxCapturedHeadBytes) + " bytes", Start);
      return false;
    }
    Parser.put_eof(Ec);
  }
  if (Ec == bhttp::error::partial_message) {
    Fail(TCaptureFault::cfTorn, TornHead, Start);
    return false;
  }
  if (Ec) {
    Fail(FaultOf(Ec), Ec.message(), Start + std::min(Used_Of_Head, Head_Size));
    return false;
  }
  Consume(Head_Size);
  return true;
}

bool TCaptureReader::ReadBody(TParser& Parser, std::size_t Start) {
  boost::beast::error_code Ec;
  while (!Parser.is_done()) {
    if (FBuffer.empty() && !Fill()) {
      Parser.put_eof(Ec);
      if (!Ec && Parser.is_done()) return true;
      if (Ec == bhttp::error::partial_message || !Ec)
        Fail(TCaptureFault::cfTorn, TornBody, Start);
      else
        Fail(FaultOf(Ec), Ec.message(), FConsumed);
      return false;
    }
    const std::size_t Used = Parser.put(boost::asio::buffer(FBuffer.data(), FBuffer.size()), Ec);
    Consume(Used);
    if (Ec == bhttp::error::need_more) {
      Ec = {};
      if (Used == 0 && !Fill()) {
        Fail(TCaptureFault::cfTorn, TornBody, Start);
        return false;
      }
      continue;
    }
    if (Ec) {
      Fail(FaultOf(Ec), Ec.message(), FConsumed);
      return false;
    }
  }
  return true;
}

std::optional<TCapturedRequest> TCaptureReader::Next() {
  if (FStopped || !SkipLineBreaks()) return std::nullopt;
  const std::size_t Start = FConsumed;
  TParser Parser;
  Parser.eager(true);
  Parser.header_limit(MaxCapturedHeadBytes);
  Parser.body_limit(MaxCapturedBodyBytes);
  if (!ReadHead(Parser, Start) || !ReadBody(Parser, Start)) return std::nullopt;
  ++FRequest_Count;
  return TCapturedRequest{Parser.release(), Start};
}

TCaptureReadResult ReadCapturedRequests(std::string_view Capture) {
  std::istringstream In{std::string(Capture)};
  TCaptureReader Reader(In);
  TCaptureReadResult Result;
  while (auto Request = Reader.Next()) Result.Requests.push_back(std::move(*Request));
  if (!Reader.Error().empty()) {
    Result.Error = Reader.Error();
    Result.Error_Offset = Reader.Error_Offset();
    Result.Error_Request_Number = Reader.Error_Request_Number();
  }
  return Result;
}

}  // namespace portico::http
