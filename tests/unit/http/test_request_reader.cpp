// The request reader on its own, without a socket: what each failed read is answered (the
// same error answered otherwise before and after the head, inside a trailer section or a
// chunk's line), and the steps the bytes of a request make.
#include "http/server/request_reader.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/system/errc.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace portico::http::test {
namespace {

namespace bhttp = boost::beast::http;
using server_detail::read_step;
using server_detail::request_reader;
using kind = read_step::kind;

// The limit that the 413 rows of both tables are built on: the reason quotes 1000 bytes, and the
// refused bodies are 1001 bytes long, announced as Content-Length 1001 or as chunk size 3e9, which
// is 3*256 + 14*16 + 9 = 1001.
constexpr std::size_t Max_Body = 1000;

// Appends Bytes to what the reader has read, as a read from the socket does.
void Arrive(request_reader& Reader, const std::string& Bytes) {
  if (Bytes.empty()) return;  // an empty buffer's data may be null, which memcpy must not see
  // prepare() only lends writable room at the buffer's end. The bytes count as read once commit()
  // has taken them in, so the copy has to sit between the two calls.
  auto Room = Reader.buffer().prepare(Bytes.size());
  std::memcpy(Room.data(), Bytes.data(), Bytes.size());
  Reader.buffer().commit(Bytes.size());
}

// A complete head whose body has yet to come. Parsing it moves a reader past the head, and
// whatever a case appends is taken as chunk lines, chunk data or trailer.
const std::string Chunked_Head =
    "POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";

// Hands failure_of() each error directly, so no row has to provoke it from the parser. What varies
// is the reader's state: fresh or past a head, and with which bytes left in its buffer.
TEST(RequestReader, EachFailedReadIsAnsweredByItsErrorAndWhereTheReadStood) {
  // Status 0 goes with a peer that closed and with a lost or timed out connection. The other rows
  // carry the status of a reply.
  struct {
    const char* name;
    std::string head;      // parsed first when not empty
    std::string buffered;  // left unparsed after it
    boost::system::error_code error;
    unsigned status;
    const char* reason;  // the reason begins so
  } const Cases[] = {
      {"end of stream", "", "", bhttp::error::end_of_stream, 0,
       "closed by the peer before the request was complete"},
      {"partial message", Chunked_Head, "", bhttp::error::partial_message, 0,
       "closed by the peer before the request was complete"},
      {"head over the limit", "", "", bhttp::error::header_limit, 431,
       "request head over 8192 bytes"},
      {"trailer over the limit, found by the last chunk's hook", Chunked_Head, "",
       bhttp::error::header_limit, 431, "trailer section over 8192 bytes"},
      {"body over the limit", Chunked_Head, "", bhttp::error::body_limit, 413,
       "body over the limit of 1000 bytes"},
      {"buffer full inside a trailer section", Chunked_Head, "0\r\nX-Long: aaaa",
       bhttp::error::buffer_overflow, 431, "trailer section over 8192 bytes"},
      {"buffer full inside a trailer after the data's CR LF", Chunked_Head,
       "\r\n00;e=1\r\nX-Long: aaaa", bhttp::error::buffer_overflow, 431,
       "trailer section over 8192 bytes"},
      {"buffer full inside a chunk's line", Chunked_Head, "fff;ext=aaaa",
       bhttp::error::buffer_overflow, 400, "chunk header line over 65536 bytes"},
      {"buffer full at a chunk of size 10 (not the last)", Chunked_Head, "10\r\nX-Long: a",
       bhttp::error::buffer_overflow, 400, "chunk header line over 65536 bytes"},
      {"chunk extension", Chunked_Head, "", bhttp::error::bad_chunk_extension, 400,
       "chunk extension over 4096 bytes, or malformed"},
      {"no memory for the body", Chunked_Head, "",
       make_error_code(boost::system::errc::not_enough_memory), 500,
       "out of memory for the request's body"},
      {"no memory, as the system says it", Chunked_Head, "",
       boost::system::error_code(ENOMEM, boost::system::system_category()), 500,
       "out of memory for the request's body"},
      {"any other error of the parser", "", "", bhttp::error::bad_method, 400,
       "malformed request: "},
      {"a socket error", Chunked_Head, "", boost::asio::error::connection_reset, 0,
       "connection lost before the request was complete: "},
      {"a timeout", "", "", boost::asio::error::timed_out, 0,
       "connection lost before the request was complete: "},
  };
  // The buffer_overflow rows share the head and the error, so only the leftover bytes tell them
  // apart. A line starting with size 0 or 00 is the last chunk, so what follows is a trailer
  // (431). Size 10 is hexadecimal for 16 and fff has no line end yet, so both are a chunk's line
  // (400).
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.name);
    request_reader Reader(Max_Body);
    Reader.begin();
    // With no head parsed, header_limit means the request head; after one, the same error can only
    // concern the trailer section.
    if (!Case.head.empty()) {
      Arrive(Reader, Case.head);
      ASSERT_EQ(Reader.parse_head().what, kind::head);
    }
    // Added after parse_head(), so these bytes are still unparsed in the buffer when failure_of()
    // is asked.
    Arrive(Reader, Case.buffered);
    const auto Failure = Reader.failure_of(Case.error);
    EXPECT_EQ(Failure.status, Case.status);
    // rfind with position 0 can match only at the start, so this is a prefix test. Reasons ending
    // in a colon and a space go on with text that the table leaves open.
    EXPECT_EQ(Failure.reason.rfind(Case.reason, 0), 0u) << Failure.reason;
    EXPECT_TRUE(Failure.extra_headers.empty());
  }
}

// Gives each reader all the bytes of its row at once, then takes the steps in order: parse_head(),
// check_head(), and parse_body() if the message is not complete yet.
TEST(RequestReader, TheBytesOfARequestMakeItsSteps) {
  struct {
    const char* name;
    std::string bytes;
    kind head_step;
    // Not looked at when the head step is anything but kind::head or when check_head() refuses;
    // those rows just hold kind::more.
    kind body_step;       // after a head, with the body as far as it came
    unsigned status = 0;  // of a failed step, or of the head's check
    std::string body = {};
  } const Cases[] = {
      {"nothing yet", "", kind::more, kind::more},
      {"half a request line", "GET /a HT", kind::more, kind::more},
      {"one empty line and nothing more", "\r\n", kind::idle, kind::more},
      {"two empty lines", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", kind::failed, kind::more, 400},
      {"a whole GET", "GET /a HTTP/1.1\r\nHost: t\r\n\r\n", kind::head, kind::done},
      {"a method not served", "PUT /a HTTP/1.1\r\nHost: t\r\n\r\n", kind::head, kind::more, 405},
      {"a folded line", "GET /a HTTP/1.1\r\nHost: t\r\n x\r\n\r\n", kind::failed, kind::more, 400},
      {"a chunked body in full", Chunked_Head + "3\r\nabc\r\n0\r\n\r\n", kind::head, kind::done, 0,
       "abc"},
      {"a chunked body cut short", Chunked_Head + "3\r\nab", kind::head, kind::more},
      {"a chunk line ending in a bare LF", Chunked_Head + "3\nabc\r\n", kind::head, kind::failed,
       400},
      {"a Content-Length over the limit, refused with the head",
       "POST /a HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", kind::failed, kind::more, 413},
      {"a chunked body over the limit", Chunked_Head + "3e9\r\n" + std::string(1001, 'a'),
       kind::head, kind::failed, 413},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.name);
    request_reader Reader(Max_Body);
    Reader.begin();
    Arrive(Reader, Case.bytes);
    // Asked before any parsing: a single byte is enough to begin a request, even the lone CR LF
    // that parse_head() then reports as idle.
    EXPECT_EQ(Reader.request_begun(), !Case.bytes.empty());
    const read_step Head = Reader.parse_head();
    ASSERT_EQ(Head.what, Case.head_step);
    // A body that is too long fails at different steps: an announced length of 1001 already fails
    // here, while a chunked one passes the head and fails in parse_body().
    if (Head.what == kind::failed) {
      EXPECT_EQ(Head.failure.status, Case.status);
      continue;
    }
    if (Head.what != kind::head) continue;
    // A head can parse well and still be refused, as PUT is. Rows that expect no refusal have
    // status 0 or a later failure, so an unexpected refusal of a plain GET fails the comparison
    // below.
    if (const auto Refusal = Reader.check_head()) {
      EXPECT_EQ(Refusal->status, Case.status) << Refusal->reason;
      if (Refusal->status == 405) {
        EXPECT_EQ(Refusal->extra_headers, "Allow: GET, HEAD, POST\r\n");
      }
      continue;
    }
    // A request without a body is complete with its head, so parse_body() is called only when
    // something is still to be read.
    const read_step Body = Reader.is_done() ? read_step{kind::done} : Reader.parse_body();
    ASSERT_EQ(Body.what, Case.body_step) << Body.failure.reason;
    if (Body.what == kind::failed) {
      EXPECT_EQ(Body.failure.status, Case.status);
    } else if (Body.what == kind::done) {
      // The body comes without its chunk framing: 3, CR LF, abc and the last chunk yield just abc.
      // For the GET it is empty.
      EXPECT_EQ(Reader.take_message().body(), Case.body);
    }
  }
}

TEST(RequestReader, ABodysReadsGrowWithWhatHasArrivedUpToWhatIsLeftAndTheBuffer) {
  using server_detail::read_buffer_limit;
  constexpr std::size_t Mib = std::size_t{1} << 20;
  struct {
    const char* name;
    std::string head;
    std::size_t arrived;   // bytes of the body arrived with the head
    std::size_t at_least;  // what the next read may add
    std::size_t at_most;
  } const Cases[] = {
      // A head that announces a megabyte and brings a byte reads as a head does.
      {"announced, not come", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", 1, 1, 4096},
      {"what is left of a short body", "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n", 60, 40,
       4096},
      // A body that comes is read in reads as large as what it brought.
      {"half come", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", 20000, 20000, 40000},
      {"beyond the buffer", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", 200000,
       read_buffer_limit, read_buffer_limit},
      // Near its end: no more than what is left, or the room the buffer already has.
      {"near its end", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", Mib - 10000, 10000,
       read_buffer_limit / 2},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    request_reader Reader(Mib);
    Reader.begin();
    Arrive(Reader, C.head);
    ASSERT_EQ(Reader.parse_head().what, kind::head);
    // The body's bytes arrive a buffer's worth at a time, as reads bring them.
    for (std::size_t Given = 0; Given < C.arrived;) {
      const std::size_t Part = std::min(C.arrived - Given, read_buffer_limit / 2);
      Arrive(Reader, std::string(Part, 'x'));
      ASSERT_EQ(Reader.parse_body().what, kind::more);
      Given += Part;
    }
    EXPECT_GE(Reader.body_read_room(), C.at_least);
    EXPECT_LE(Reader.body_read_room(), C.at_most);
  }
}

}  // namespace
}  // namespace portico::http::test
