#include "app/core/listener.h"

#include <utility>

namespace portico::app {

TListener::TListener(const TSettingsSnapshot& Settings, TListenerOptions Options,
                     TRequestObserver On_Answered)
    : FOptions(std::move(Options)), FHandler(Settings, std::move(On_Answered)) {}

TListener::~TListener() { Stop(); }

void TListener::Start(std::uint16_t Port) {
  Stop();
  http::TServerOptions Server_Options = FOptions.Server;
  Server_Options.Port = Port;
  FCapture.reset();
  if (!FOptions.Capture.Path.empty())
    FCapture = std::make_unique<TRequestCapture>(FOptions.Capture, FCapture_Failure);
  Server_Options.Keep_Raw_Request = FCapture != nullptr;
  // The server's options are fixed at construction, so every start (perhaps on another
  // port) gets a server of its own.
  auto Server = std::make_unique<http::TServer>(
      Server_Options,
      [this, Capture = FCapture.get()](http::TDeviceRequest Request,
                                       std::shared_ptr<http::TRequestContext> Context) {
        // Stored before it is handed on, so a request answered is a request stored.
        std::optional<TCaptureSpot> Captured;
        if (Capture != nullptr) {
          Captured = Capture->Append(Request.Raw_Request);
          std::string().swap(Request.Raw_Request);
        }
        FHandler.IdHTTPServer1CommandGet(std::move(Request), std::move(Context),
                                         std::move(Captured));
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

void TListener::SetCapture(TCaptureOptions Capture, TRequestCapture::TReport On_Failure) {
  FOptions.Capture = std::move(Capture);
  FCapture_Failure = std::move(On_Failure);
}

bool TListener::Active() const { return FServer && FServer->Active(); }

std::uint16_t TListener::Port() const { return Active() ? FServer->Port() : 0; }

std::vector<std::string> TListener::Addresses() const {
  return Active() ? FServer->Addresses() : std::vector<std::string>{};
}

std::string TListener::ListeningLine() const {
  if (!Active()) return {};
  std::string Line = "listening on ";
  const std::vector<std::string> Listened = Addresses();
  for (std::size_t i = 0; i < Listened.size(); ++i) {
    if (i > 0) Line += " and ";
    Line += Listened[i] + " port " + std::to_string(FServer->Port());
  }
  return Line;
}

}  // namespace portico::app
