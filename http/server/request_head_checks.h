// What a connection checks on a request's bytes beside Beast's parser, for what the parser
// lets through, refuses too eagerly or waits on for good: the empty line a client may send
// before a request line, the version in the request line, a header line folded onto the
// one before (the parser would unfold it, a Transfer-Encoding among them), the Host field's
// value and the asterisk target, and the line ends of a chunked body's lines and trailer.
// Pure functions on the bytes as they lie in the read buffer; no state, no Beast.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace portico::http::server_detail {

// Why a request is refused, and with which status.
struct head_refusal {
  unsigned status = 400;
  std::string reason;
};

// The length of the empty line (CR LF, or a bare LF) Data begins with: 0 when Data begins
// with anything else, none when it is too short to tell (empty, or a lone CR).
std::optional<std::size_t> empty_line_at(std::string_view data);

// What the request line at the start of Data says of its version, once its version is
// there (a partial line is looked at as far as it goes).
struct request_line_version {
  // HTTP/2.0 and above: answered 505.
  std::optional<head_refusal> refusal;
  // HTTP/1.2 to HTTP/1.9: the offset in Data of the minor digit, which is read as 1.
  std::optional<std::size_t> minor_at;
};
// Looks for "HTTP/<digit>.<digit>" after the request line's second space. Anything else
// (no version yet, a malformed one, HTTP/1.0 and 1.1, HTTP/0.x) is left to the parser.
request_line_version check_request_line_version(std::string_view data);

// Whether a line of the head in Data begins with a space or a tab (a line folded onto the
// one before). Data begins at the start of a line: the request line when
// From_Request_Line, which is not looked at, else a header line. Looks up to the empty
// line that ends the head (the body after it is not looked at) or up to Data's last line
// end: what follows it is looked at again once its line is whole.
bool holds_folded_line(std::string_view data, bool from_request_line);

// The request target and Host field of a head the parser has read: the target "*" is only
// for OPTIONS (checked before the method, so that "DELETE *" is 400, "OPTIONS *" 405);
// the Host's value is an empty one or a host with an optional port, never a list, a path
// or userinfo. None when they are fine.
std::optional<head_refusal> check_target_form(std::string_view method, std::string_view target);
std::optional<head_refusal> check_host_value(std::string_view host);

// A chunked body's buffered bytes that the parser waits on, from a chunk's line (the
// CR LF that ends the previous chunk's data may come first): a chunk line that ends in a
// bare LF, and, after the last chunk's line, what trailer_fault finds. None when there is
// nothing wrong so far.
std::optional<std::string> chunk_lines_fault(std::string_view from_chunk_line);
// A trailer section from its first byte (right after the last chunk's line) up to its
// empty line or Data's end: a line that ends in a bare LF (the empty line among them), or
// a folded line. None when there is nothing wrong so far.
std::optional<std::string> trailer_fault(std::string_view trailer);

}  // namespace portico::http::server_detail
