/*
 * Runs a real server inside a test and answers its requests according to the path, with delays,
 * exceptions, missing or double replies and held ones. Server callbacks record requests and
 * rejections under a mutex, and the test reads copies of them. Held requests and held reads wait
 * in lists until the test releases them or the teardown drops them. A test starts the server
 * first, then sends requests, and the teardown stops the server before it clears the lists.
 */
#include "server_fixture.h"

#include <stdexcept>

namespace portico::http::test {

TServerOptions ServerTest::ShortOptions() {
  TServerOptions Options;
  // Port 0 lets the system pick a free port, so tests do not collide.
  Options.Port = 0;
  Options.Max_Body = 64 * 1024;
  Options.Request_Timeout = std::chrono::seconds(5);
  Options.Idle_Timeout = std::chrono::seconds(5);
  Options.Threads = 2;
  return Options;
}

void ServerTest::StartServer(TServerOptions Options) {
  // A test that brings its own callback keeps it, and Rejections() then stays empty.
  if (!Options.On_Rejected)
    Options.On_Rejected = [this](const TRejection& Rejection) {
      std::lock_guard Lock(FMutex);
      FRejections.push_back(Rejection);
    };
  // The callbacks capture this fixture, so the server must be stopped before the fixture goes
  // away.
  FServer = std::make_unique<TServer>(
      Options,
      [this](TDeviceRequest R, std::shared_ptr<TRequestContext> C) {
        OnRequest(std::move(R), std::move(C));
      },
      [this](const TConnectionInfo&) { ++FConnects; },
      [this](const TConnectionInfo&) { ++FDisconnects; });
  FServer->Start();
}

void ServerTest::TearDown() {
  // Stopped before the lock is taken, because a callback still running may need the same mutex.
  // The pointer is null when a test started no server.
  if (FServer) FServer->Stop();
  std::lock_guard Lock(FMutex);
  FHeld.clear();
  FHeld_Reads.clear();
}

std::vector<TDeviceRequest> ServerTest::Requests() {
  std::lock_guard Lock(FMutex);
  return FRequests;
}

std::size_t ServerTest::HeldCount() {
  std::lock_guard Lock(FMutex);
  return FHeld.size();
}

void ServerTest::ReplyToHeld(const TServerReply& Reply) {
  std::vector<std::shared_ptr<TRequestContext>> Held;
  {
    std::lock_guard Lock(FMutex);
    // The list is emptied under the lock but answered outside it, so a reply that leads to another
    // callback does not meet a mutex held here. A second call finds nothing left to answer.
    Held.swap(FHeld);
  }
  for (auto& Context : Held) Context->Reply(Reply);
}

std::size_t ServerTest::HeldReads() {
  std::lock_guard Lock(FMutex);
  return FHeld_Reads.size();
}

void ServerTest::ResumeHeldReads() {
  std::vector<TResume> Held;
  {
    std::lock_guard Lock(FMutex);
    // Taken out in the same way as the held requests, so each resume function is called once and
    // without the lock.
    Held.swap(FHeld_Reads);
  }
  for (const TResume& Resume : Held) Resume();
}

std::string CommandText(const TDeviceRequest& Request) {
  return std::string(Request.RawHTTPCommand.begin(), Request.RawHTTPCommand.end());
}

void ServerTest::OnRequest(TDeviceRequest Request, std::shared_ptr<TRequestContext> Context) {
  // Copied out first, since the request is moved into the list below.
  std::string const Line = CommandText(Request);
  {
    std::lock_guard Lock(FMutex);
    FRequests.push_back(std::move(Request));
  }
  // "GET /delay/50 HTTP/1.1" becomes "/delay/50 HTTP/1.1". The rest of the line stays on, which is
  // why the branches compare only the start.
  auto const Path = Line.substr(Line.find(' ') + 1);
  auto const Fixed = TServerReply{200, std::string(Fixed_Type), std::string(Fixed_Reply)};
  if (Path.starts_with("/delay/")) {
    // Skips the 7 characters of "/delay/"; stoi then reads 50 and stops at the space.
    auto const Ms = std::stoi(Path.substr(7));
    // The lambda's copy of the shared pointer keeps the request alive until the delay is over.
    Context->After(std::chrono::milliseconds(Ms), [Context, Fixed] { Context->Reply(Fixed); });
  } else if (Path.starts_with("/throw")) {
    throw std::runtime_error("handler failed");
  } else if (Path.starts_with("/fail")) {
    Context->Reply(
        {500, std::string(Fixed_Type), "'' is not a valid integer value for Integer type"});
  } else if (Path.starts_with("/hold-next")) {
    // This branch must stand before "/hold", which is also a prefix of "/hold-next". The reply
    // goes out at once; only reading the next request is held back, until ResumeHeldReads.
    Context->Reply(Fixed, [this](TNextRead& Next_Read) {
      TResume Resume = Next_Read.Hold();
      std::lock_guard Lock(FMutex);
      FHeld_Reads.push_back(std::move(Resume));
    });
  } else if (Path.starts_with("/hold")) {
    std::lock_guard Lock(FMutex);
    // Keeping the context leaves the request unanswered but open until ReplyToHeld.
    FHeld.push_back(std::move(Context));
  } else if (Path.starts_with("/twice")) {
    // Two replies on one context, to let a test see what the client receives.
    Context->Reply({200, "text/plain", "first"});
    Context->Reply({200, "text/plain", "second"});
  } else if (Path.starts_with("/drop")) {
    // the context goes out of scope unanswered
  } else {
    Context->Reply(Fixed);
  }
}

}  // namespace portico::http::test

namespace portico::http::test {

std::vector<TRejection> ServerTest::Rejections() {
  // The copy is made under the lock, as server threads may still be adding to the list.
  std::lock_guard Lock(FMutex);
  return FRejections;
}

}  // namespace portico::http::test
