/*
 * Turns capture files into requests ready to be sent to another server. Each file is read to its
 * end, each request is rebuilt with a new Host value and serialized to text, and the results are
 * joined in file order. A failure anywhere throws, so the caller gets either all requests of all
 * files or none.
 */
#include "tools/device/replay_requests.h"

#include "http/capture_reader.h"
#include "tools/device/message_error.h"

#include <boost/beast/http/write.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace portico::tools {

std::string RetargetRequest(http::TBeastRequest Request, const TRequestTarget& Target) {
  namespace bhttp = boost::beast::http;
  // Built anew field by field: Beast's set() would move the Host line to the end and
  // change the spelling of its name, and a replay should differ in the value alone.
  http::TBeastRequest Out;
  // Copied as text, so a method that Beast has no enumerator for survives.
  Out.method_string(Request.method_string());
  Out.target(Request.target());
  Out.version(Request.version());
  const std::string Host = HostHeaderValue(Target);
  bool Host_Set = false;
  for (const auto& Field : Request) {
    // The field enumerator matches whatever the letter case, while name_string below keeps the
    // captured spelling: "HOST: old" becomes "HOST: localhost:8080" for that target.
    const bool Is_Host = Field.name() == bhttp::field::host;
    if (Is_Host && Host_Set) continue;  // a second Host line would contradict the first
    // Unlike set(), insert() does not replace a field of the same name, so repeated headers are
    // kept.
    Out.insert(Field.name_string(), Is_Host ? boost::beast::string_view(Host) : Field.value());
    Host_Set = Host_Set || Is_Host;
  }
  if (!Host_Set) Out.insert(bhttp::field::host, Host);
  Out.body() = std::move(Request.body());
  std::ostringstream Text;
  // The serializer frames the body by the copied headers: chunked if they say so, otherwise as it
  // is. Content-Length is not computed anew.
  Text << Out;
  return Text.str();
}

std::vector<TReplayRequest> ReadReplayRequests(std::istream& In, const std::string& File,
                                               const TRequestTarget& Target) {
  std::vector<TReplayRequest> Requests;
  http::TCaptureReader Reader(In);
  // Next() returns nothing at the end of the capture and on a fault alike; the checks after the
  // loop tell the two apart.
  while (std::optional<http::TCapturedRequest> Captured = Reader.Next()) {
    const std::size_t Number = Requests.size() + 1;
    Requests.push_back(
        {RetargetRequest(std::move(Captured->Request), Target), File, Number, Captured->Offset});
  }
  if (Reader.Read_Failed())
    throw TMessageError(File + ": " + Reader.Error_Position() + ": cannot be read");
  if (!Reader.Error().empty())
    throw TMessageError(File + ": " + Reader.Error_Position() + ": " + Reader.Error() +
                        " (nothing was sent)");
  if (Requests.empty()) throw TMessageError(File + ": holds no request");
  return Requests;
}

std::vector<TReplayRequest> ReadReplayFiles(const std::vector<std::string>& Files,
                                            const TRequestTarget& Target) {
  std::vector<TReplayRequest> All;
  for (const std::string& File : Files) {
    // Binary mode keeps line ends untranslated, so bodies and offsets match the file's bytes.
    std::ifstream In(File, std::ios::binary);
    if (!In) throw TMessageError(File + ": " + std::strerror(errno));
    std::vector<TReplayRequest> Requests = ReadReplayRequests(In, File, Target);
    All.insert(All.end(), std::make_move_iterator(Requests.begin()),
               std::make_move_iterator(Requests.end()));
  }
  return All;
}

}  // namespace portico::tools
