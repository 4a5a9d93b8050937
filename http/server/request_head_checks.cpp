/*
 * Scans request bytes through string views and returns what it finds, leaving the data unchanged.
 * The checks on buffered bytes accept input cut off midway: what has not arrived yet counts as no
 * fault, so they can run again as more comes in. The chunk check looks for the last chunk's line
 * and hands the bytes after it to the trailer check. The target and Host checks take single
 * values, and the small character tests decide what a Host may hold.
 */
#include "http/server/request_head_checks.h"

#include <algorithm>

namespace portico::http::server_detail {
namespace {

constexpr auto npos = std::string_view::npos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The characters of a host name (a registered name or an IPv4 address) but for the
// comma, which would make the field a list: letters, digits, "-._~", the sub-delimiters
// and a percent escape.
bool is_host_name(std::string_view name) {
  // An empty name passes, which is how an empty Host is accepted.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (is_alpha(c) || is_digit(c)) continue;
    if (std::string_view("-._~!$&'()*+;=").find(c) != npos) continue;
    // Both hex digits must lie inside the name: "a%41" passes, "a%4" is refused.
    if (c == '%' && i + 2 < name.size() && is_hex_digit(name[i + 1]) && is_hex_digit(name[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// Inside the brackets of an IP literal: an IPv6 address (with a zone, "%25eth0"), or the
// future form "v..." (letters, digits, "-._~", the sub-delimiters and colons).
bool is_ip_literal(std::string_view literal) {
  if (literal.empty()) return false;
  // Only the characters are tested, not the address's structure, so "1:2" passes as well as "::1".
  for (const char c : literal)
    if (!is_alpha(c) && !is_digit(c) && std::string_view("-._~!$&'()*+;=:%").find(c) == npos)
      return false;
  return true;
}

bool is_port(std::string_view port) {
  // An empty port passes too, so "example:" is accepted.
  for (const char c : port)
    if (!is_digit(c)) return false;
  return true;
}

}  // namespace

std::optional<std::size_t> empty_line_at(std::string_view data) {
  if (data.empty()) return std::nullopt;
  if (data[0] == '\n') return 1;
  if (data[0] != '\r') return 0;
  if (data.size() < 2) return std::nullopt;
  // A CR followed by anything but LF gives 0, the same as ordinary data, and is left to the
  // parser.
  return data[1] == '\n' ? 2 : 0;
}

request_line_version check_request_line_version(std::string_view data) {
  request_line_version result;
  // Without an LF yet, the line is all of the data.
  const std::string_view line = data.substr(0, data.find('\n'));
  const std::size_t first_space = line.find(' ');
  if (first_space == npos) return result;
  const std::size_t second_space = line.find(' ', first_space + 1);
  if (second_space == npos) return result;
  const std::string_view version = line.substr(second_space + 1);
  // "HTTP/<digit>.<digit>", then the line's end (or nothing yet).
  if (version.size() < 8 || version.substr(0, 5) != "HTTP/" || !is_digit(version[5]) ||
      version[6] != '.' || !is_digit(version[7]) || (version.size() > 8 && version[8] != '\r'))
    return result;
  const char major = version[5];
  // For "GET / HTTP/1.2" the second space is at 5, so the minor digit is at 5 + 1 + 7 = 13. The
  // caller overwrites the byte at that offset, so it must count from the start of the data.
  const char minor = version[7];
  if (major >= '2')
    result.refusal = head_refusal{
        505, "HTTP/" + std::string(version.substr(5, 3)) + " not supported (HTTP/1.1 is)"};
  else if (major == '1' && minor > '1')
    result.minor_at = second_space + 1 + 7;
  return result;
}

bool holds_folded_line(std::string_view data, bool from_request_line) {
  std::size_t at = 0;
  if (from_request_line) {
    const std::size_t end = data.find('\n');
    if (end == npos) return false;
    at = end + 1;
  }
  while (at < data.size()) {
    const char c = data[at];
    if (c == ' ' || c == '\t') return true;
    // The empty line: the head ends here. (A CR not followed by LF is the parser's to
    // refuse.)
    if (c == '\n' || c == '\r') return false;
    const std::size_t end = data.find('\n', at);
    if (end == npos) return false;
    at = end + 1;
  }
  return false;
}

std::optional<head_refusal> check_target_form(std::string_view method, std::string_view target) {
  if (target == "*" && method != "OPTIONS")
    return head_refusal{
        400, "target * with method " + std::string(method) + " (only OPTIONS may ask for *)"};
  return std::nullopt;
}

std::optional<head_refusal> check_host_value(std::string_view host) {
  // These three come before the general test only to give a more exact reason; the first match
  // wins.
  if (host.find('@') != npos) return head_refusal{400, "Host holds userinfo"};
  if (host.find(',') != npos) return head_refusal{400, "Host is a list"};
  if (host.find_first_of("/?#\\") != npos) return head_refusal{400, "Host holds a path"};
  bool fine = false;
  if (!host.empty() && host.front() == '[') {
    // "[::1]:8080" splits into the literal "::1" and the rest ":8080". Without a closing bracket
    // the value stays refused.
    const std::size_t close = host.find(']');
    if (close != npos) {
      const std::string_view rest = host.substr(close + 1);
      fine = is_ip_literal(host.substr(1, close - 1)) &&
             (rest.empty() || (rest.front() == ':' && is_port(rest.substr(1))));
    }
  } else {
    // The first colon starts the port, so an IPv6 address without brackets fails: "::1" leaves
    // ":1" as its port.
    const std::size_t colon = host.find(':');
    fine =
        is_host_name(host.substr(0, colon)) && (colon == npos || is_port(host.substr(colon + 1)));
  }
  if (!fine) return head_refusal{400, "Host is not a host name with an optional port"};
  return std::nullopt;
}

std::optional<std::string> chunk_lines_fault(std::string_view data) {
  if (data.substr(0, 2) == "\r\n") data.remove_prefix(2);
  const std::size_t end = data.find('\n');
  if (end == npos) return std::nullopt;
  if (end == 0 || data[end - 1] != '\r') return "chunk line ends in a bare LF";
  const std::string_view line = data.substr(0, end - 1);
  // When the whole line is hex digits the search gives npos, which min turns into the line's
  // length. "0;a=b" yields "0".
  const std::string_view size =
      line.substr(0, std::min(line.size(), line.find_first_not_of("0123456789abcdefABCDEF")));
  // Any run of zeros marks the last chunk, "000" included. A line with no size at all does not
  // count and is left to the parser.
  const bool last = !size.empty() && size.find_first_not_of('0') == npos;
  if (!last) return std::nullopt;
  return trailer_fault(data.substr(end + 1));
}

std::optional<std::string> trailer_fault(std::string_view trailer) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = trailer.find('\n', at);
    if (end == npos) return std::nullopt;
    // The line keeps its CR, so "\r" is a proper empty line and "" one ended by a bare LF. The
    // test for "" must come first, since back() and front() need a character.
    const std::string_view line = trailer.substr(at, end - at);
    if (line.empty()) return "the chunked body's last line ends in a bare LF";
    if (line == "\r") return std::nullopt;  // the trailer's end
    if (line.back() != '\r') return "trailer line ends in a bare LF";
    if (line.front() == ' ' || line.front() == '\t') return "folded trailer line";
    at = end + 1;
  }
}

}  // namespace portico::http::server_detail
