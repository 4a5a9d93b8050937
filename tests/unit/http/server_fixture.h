// A TServer on a free loopback port with short timeouts, and an application that answers
// by the request's path:
//   /delay/<ms>  answers after <ms> milliseconds, through After
//   /throw       throws from the request event
//   /fail        answers 500 with a message body
//   /hold        keeps the context and never answers
//   /drop        lets go of the context without answering
//   /twice       answers twice, "first" then "second"
//   /hold-next   answers at once, and once the reply has left holds the connection from
//                reading its next request (ResumeHeldReads lets it go on)
//   anything else answers 200 at once with the fixed device reply.
#pragma once

#include "http/server/server.h"
#include "loopback_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace portico::http::test {

inline constexpr std::string_view Fixed_Reply = "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>";
inline constexpr std::string_view Fixed_Type = "text/file; charset=ISO-8859-9";

class ServerTest : public ::testing::Test {
 protected:
  static TServerOptions ShortOptions();

  void TearDown() override;
  // Creates and starts the server (port 0 unless Options says otherwise).
  void StartServer(TServerOptions Options = ShortOptions());
  std::uint16_t Port() const { return FServer->Port(); }
  TServer& Server() { return *FServer; }

  // What reached the application so far.
  std::vector<TDeviceRequest> Requests();
  // What the server refused or lost so far (unless Options had a hook of their own).
  std::vector<TRejection> Rejections();
  std::size_t HeldCount();
  // Answers every held request from the calling thread.
  void ReplyToHeld(const TServerReply& Reply);
  // The connections held from reading on (/hold-next), and letting them go on.
  std::size_t HeldReads();
  void ResumeHeldReads();

  std::atomic<int> FConnects{0};
  std::atomic<int> FDisconnects{0};

 private:
  void OnRequest(TDeviceRequest Request, std::shared_ptr<TRequestContext> Context);

  std::mutex FMutex;
  std::vector<TDeviceRequest> FRequests;
  std::vector<std::shared_ptr<TRequestContext>> FHeld;
  std::vector<TResume> FHeld_Reads;
  std::vector<TRejection> FRejections;
  std::unique_ptr<TServer> FServer;
};

// The request line of a TDeviceRequest as bytes (each character below 256).
std::string CommandText(const TDeviceRequest& Request);

}  // namespace portico::http::test
