// Reading requests that were captured as raw bytes, back to back, exactly as they came
// over the wire (request line, headers, empty line, body by Content-Length or chunked).
#pragma once

#include "http/request_conversion.h"

#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico::http {

struct TCapturedRequest {
  TBeastRequest Request;
  std::size_t Offset = 0;  // where the request starts in the capture
};

// The largest body a captured request may carry.
inline constexpr std::size_t MaxCapturedBodyBytes = 256u << 20;
// The largest request head (request line and headers).
inline constexpr std::size_t MaxCapturedHeadBytes = 1u << 20;

// Why reading a capture stopped early.
enum class TCaptureFault {
  cfNone,
  cfTorn,           // the capture ends inside a request (head or body)
  cfHead_Too_Long,  // a head beyond MaxCapturedHeadBytes
  cfBad_Version,    // a request line that does not end in " HTTP/1.0" or " HTTP/1.1"
  cfNot_Http,       // any other malformed request
  cfRead_Failed,    // the stream itself failed
};

// Reads the requests of a capture one at a time from a stream, holding no more of it
// than the request being read, so a large capture streams in flat memory. One empty line
// (CR LF or a bare LF) before a request is skipped; a second in a row stops reading
// (cfNot_Http), unless only line breaks follow to the end of the capture. A head whose lines end in
// a bare LF (a capture typed in an editor) is read as if they ended in CR LF; bodies are taken byte
// for byte. Reading stops at the first request that is not valid HTTP/1.x or ends early.
class TCaptureReader {
 public:
  // In must outlive the reader.
  explicit TCaptureReader(std::istream& In);

  // The next request, or none at the end of the capture, after an error or when the
  // stream failed (Error and Read_Failed tell which).
  std::optional<TCapturedRequest> Next();

  // Empty while all went well; otherwise why reading stopped, at which byte offset, and
  // the number (from 1) of the request that could not be parsed. A request that the
  // capture cuts short (head or body) is "torn request: ..." and its offset is where
  // that request begins.
  const std::string& Error() const { return FError; }
  // What kind of error Error() is; cfNone while all went well.
  TCaptureFault Fault() const { return FFault; }
  std::size_t Error_Offset() const { return FError_Offset; }
  std::size_t Error_Request_Number() const { return FRequest_Count + 1; }
  // "request N (byte X)": where reading stopped (for a failed stream, where its data
  // ended), as every tool that reads captures says it.
  std::string Error_Position() const;
  // Whether the stream itself failed (an I/O error, not the end of the data).
  bool Read_Failed() const { return FRead_Failed; }

 private:
  using TParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
  // Feed the parser a request's head, then its body; false (and Fail) when it goes wrong.
  bool ReadHead(TParser& Parser, std::size_t Start);
  bool ReadBody(TParser& Parser, std::size_t Start);
  bool Fill();
  bool SkipLineBreaks();
  std::optional<std::size_t> FindHeadEnd();
  void Fail(TCaptureFault Fault, std::string Why, std::size_t At);
  void NoteReadFailure();
  void Consume(std::size_t Count);

  std::istream& FIn;
  std::string FBuffer;        // unread bytes of the capture
  std::size_t FConsumed = 0;  // bytes of the capture before FBuffer's first byte
  std::size_t FRequest_Count = 0;
  bool FAt_End = false;
  bool FRead_Failed = false;
  bool FStopped = false;
  std::string FError;
  TCaptureFault FFault = TCaptureFault::cfNone;
  std::size_t FError_Offset = 0;
};

struct TCaptureReadResult {
  std::vector<TCapturedRequest> Requests;
  // Empty when the whole capture was read; otherwise why reading stopped, at which byte
  // offset, and the number (from 1) of the request that could not be parsed.
  std::string Error;
  std::size_t Error_Offset = 0;
  std::size_t Error_Request_Number = 0;
};

// Reads every request of Capture at once, as TCaptureReader does.
TCaptureReadResult ReadCapturedRequests(std::string_view Capture);

}  // namespace portico::http
