#include "app/core/listener.h"

#include <cmath>
#include <utility>

namespace portico::app {

TListenerOptions ListenerOptionsFrom(const TProgramOptions& Options) {
  const auto Milliseconds = [](double Seconds) {
    return std::chrono::milliseconds(std::llround(Seconds * 1000));
  };
  TListenerOptions Result;
  Result.Max_Body = Options.Max_Body;
  Result.Backlog = Options.Backlog;
  Result.Io_Threads = Options.Io_Threads;
  Result.Max_Connections = Options.Max_Connections;
  Result.Request_Timeout = Milliseconds(Options.Request_Timeout_Seconds);
  Result.Idle_Timeout = Milliseconds(Options.Idle_Timeout_Seconds);
  if (!Options.Capture.empty()) Result.Capture = CaptureOptionsFrom(Options);
  return Result;
}

TCaptureOptions CaptureOptionsFrom(const TProgramOptions& Options) {
  TCaptureOptions Result;
  Result.Path = Options.Capture;
  Result.Fsync = ParseCaptureFsync(Options.Capture_Fsync).value_or(Result.Fsync);
  return Result;
}

TListener::TListener(const TSettingsSnapshot& Settings, TListenerOptions Options,
                     TRequestObserver On_Answered)
    : FOptions(std::move(Options)), FHandler(Settings, std::move(On_Answered)) {}

TListener::~TListener() { Stop(); }

void TListener::Start(std::uint16_t Port) {
  Stop();
  http::TServerOptions Server_Options;
  Server_Options.Port = Port;
  Server_Options.Max_Body = FOptions.Max_Body;
  Server_Options.Backlog = FOptions.Backlog;
  Server_Options.Threads = FOptions.Io_Threads;
  Server_Options.Max_Connections = FOptions.Max_Connections;
  Server_Options.Request_Timeout = FOptions.Request_Timeout;
  Server_Options.Idle_Timeout = FOptions.Idle_Timeout;
  FCapture.reset();
  if (FOptions.Capture)
    FCapture = std::make_unique<TRequestCapture>(*FOptions.Capture, FCapture_Failure);
  Server_Options.Keep_Raw_Request = FCapture != nullptr;
  // The server's options are fixed at construction, so every start (perhaps on another
  // port) gets a server of its own.
  auto Server = std::make_unique<http::TServer>(
      Server_Options,
      [this, Capture = FCapture.get()](http::TDeviceRequest Request,
                                       std::shared_ptr<http::TRequestContext> Context) {
        // Stored before it is handed on, so a request answered is a request stored.
        if (Capture != nullptr) {
          Capture->Append(Request.Raw_Request);
          std::string().swap(Request.Raw_Request);
        }
        FHandler.IdHTTPServer1CommandGet(std::move(Request), std::move(Context));
      });
  try {
    Server->Start();  // throws before FServer is set: a failed start leaves us inactive
  } catch (...) {
    FCapture.reset();
    throw;
  }
  FServer = std::move(Server);
}

void TListener::Stop() {
  if (!FServer) return;
  FServer->Stop();
  FServer.reset();
  if (FCapture) FCapture->Close();  // nothing appends any more
}

void TListener::SetCapture(std::optional<TCaptureOptions> Capture,
                           TRequestCapture::TReport On_Failure) {
  FOptions.Capture = std::move(Capture);
  FCapture_Failure = std::move(On_Failure);
}

bool TListener::Active() const { return FServer && FServer->Active(); }

std::uint16_t TListener::Port() const { return Active() ? FServer->Port() : 0; }

std::string TListener::ListeningLine() const {
  if (!Active()) return {};
  std::string Line = "listening on ";
  const auto Addresses = FServer->Addresses();
  for (std::size_t i = 0; i < Addresses.size(); ++i) {
    if (i > 0) Line += " and ";
    Line += Addresses[i] + " port " + std::to_string(FServer->Port());
  }
  return Line;
}

}  // namespace portico::app
