#include "app/core/request_decoding.h"

namespace portico::app {

std::unique_ptr<TPortico> DecodeRequest(const http::TDeviceRequest& Request, TextView Password,
                                        bool Crypto_Enable) {
  auto Portico = std::make_unique<TPortico>(Password, Crypto_Enable);
  const TNameValueList Request_Params(Request.Params);
  if (Request.PostStream) {
    const Bytes Body(Request.PostStream->begin(), Request.PostStream->end());
    Portico->LoadParams(Request.RawHTTPCommand, Request_Params, &Body);
  } else {
    Portico->LoadParams(Request.RawHTTPCommand, Request_Params, nullptr);
  }
  return Portico;
}

}  // namespace portico::app
