// What passes between a page's connection and what answers it: the request as the
// session read it, the response it is to write (at once, after a query on a reading
// thread, or later, when what it waits for happens), and the API's routes that answer
// with them. Knows nothing of sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace portico::web {

struct TWebRequest {
  std::string_view Method;     // as sent
  std::string_view Target;     // as sent, "/api/records?device_id=7"
  std::string_view Host;       // the Host header; empty when there is none
  bool Repeated_Host = false;  // more than one Host field was sent
  // Sec-Fetch-Site, which a browser adds to say where the request comes from (several
  // fields joined with ", "); none from curl and scripts.
  std::optional<std::string> Fetch_Site;
  // The Authorization header's value ("Bearer ..."); none when it is missing. Several
  // fields are taken as none: only one can carry the token.
  std::optional<std::string_view> Authorization;
  // The Content-Type header's value; empty when there is none.
  std::string_view Content_Type;
  bool Has_Body = false;  // a Content-Length above 0 or a chunked body was announced
  // The length a Content-Length announced; none for a chunked body or none at all.
  std::optional<std::uint64_t> Content_Length;
  // The body, once the session has read it (when a response asked for it with
  // Read_Body); none before.
  std::optional<std::string_view> Body;
  // The client's address ("127.0.0.1", "::1"); empty when the socket could not tell.
  std::string_view Peer_Address;
};

struct TWebResponse;

// Answers a request that waits: callable once (later calls do nothing), from any thread.
// When the client has gone or the wait has timed out meanwhile, nothing is sent.
using TRespond = std::function<void(TWebResponse Response)>;

// A response that comes later: the connection waits, costing no thread, until Respond is
// called or Timeout passes (then it is answered 408 with Timeout_Reason).
struct TWait {
  // Called once, on the web thread, as the wait begins: hands Respond to whatever will
  // call it (which may call it at once). Returns what takes Respond back from there (may
  // be empty): called when the wait ends before an answer reached the connection (the
  // timeout, the client gone, the server stopping), on the web thread or the thread
  // stopping the server; an answer given meanwhile from another thread is then dropped.
  // Respond may still be called after that; it does nothing.
  std::function<std::function<void()>(TRespond Respond)> Start;
  std::chrono::milliseconds Timeout{std::chrono::seconds(30)};
  std::string Timeout_Reason = "nothing came within the time waited";
};

struct TWebResponse {
  unsigned Status = 200;
  std::string_view Content_Type;
  std::string Body;
  // The page's own files may be kept by the browser (and looked at again); anything with
  // records in it is never stored.
  bool Cacheable = false;
  // The live tail: the session sends the head now and the events as they come.
  bool Events = false;
  // The connection cannot go on after this response (its request's body is unread).
  bool Close = false;
  // A 405: the methods that are served for the path ("GET, HEAD"); empty otherwise.
  std::string Allow;
  // A 401: the response says how to authenticate (WWW-Authenticate: Bearer).
  bool Authenticate = false;
  // The request's body is wanted: the session reads it (at most the options'
  // Max_Body_Bytes, else 413) and asks again with TWebRequest::Body set. Nothing else of
  // this response is used.
  bool Read_Body = false;
  // A query of the records, to be run on a reading thread (its budget began when the
  // request arrived): when set, the response sent is what it returns, and the rest of
  // this one is unused. It never throws: past its budget it gives a 503, a store that
  // cannot be read a 500 (said through Report_Failure).
  std::function<TWebResponse()> Query;
  // Content-Disposition ("attachment; filename=\"portico-records.csv\""): a download's
  // name; empty: none.
  std::string Disposition;
  // A body made piece by piece on a reading thread (an export): the session sends the
  // head with Status, Content_Type and Disposition (chunked), then each piece Stream gives,
  // calling it again once the piece before has been taken, until it gives none; Body is
  // unused. An empty piece sends nothing and asks again. Stream is called on one thread at
  // a time; when it throws, the connection closes without the body's last chunk (the
  // client sees the body cut short) and the failure is said through Report_Failure. The
  // client going away stops the calls. A HEAD request is sent the head only. Beyond the
  // options' Max_Exports at once the request is answered 503.
  std::function<std::optional<std::string>()> Stream;
  // A response that comes later (see TWait): when set, the rest of this one is unused.
  // Beyond the options' Max_Waiters waiting at once the request is answered 503.
  std::optional<TWait> Wait;
};

// What an API route's handler is given: the request, the path's {id} segment
// (percent-decoded) and the query (after "?", as sent).
struct TApiCall {
  const TWebRequest& Request;
  std::string Id;
  std::string_view Query;
  // The body (a POST's JSON, at most Max_Body_Bytes); empty when none was sent.
  std::string_view Body;
};

// Answers one call on the web thread, at once or through the response's Query or Wait.
// An exception it throws is answered 500 and said through Report_Failure.
using TApiHandler = std::function<TWebResponse(const TApiCall& Call)>;

// One route of the API: "POST" "/api/devices/{id}/commands". The pattern's segments
// match literally but one, "{id}", which matches any non-empty segment. GET serves HEAD
// too. Routes are looked at after the page's own, in order: the first match answers.
struct TApiRoute {
  std::string Method;
  std::string Pattern;
  TApiHandler Handler;
};

inline constexpr std::string_view Json_Type = "application/json; charset=utf-8";
inline constexpr std::string_view Event_Stream_Type = "text/event-stream; charset=utf-8";

// A JSON response with Status and Body.
TWebResponse JsonResponse(std::string Body, unsigned Status = 200);
// {"error": Reason} with Status: the API's refusal.
TWebResponse ErrorResponse(unsigned Status, std::string_view Reason);

}  // namespace portico::web
