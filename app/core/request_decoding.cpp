#include "app/core/request_decoding.h"

namespace portico::app {

std::unique_ptr<TPortico> DecodeRequest(http::TDeviceRequest Request, TextView Password,
                                        bool Crypto_Enable) {
  auto Portico = std::make_unique<TPortico>(Password, Crypto_Enable);
  LoadRequest(*Portico, std::move(Request));
  return Portico;
}

void LoadRequest(TPortico& Portico, http::TDeviceRequest Request) {
  const TNameValueList Request_Params(std::move(Request.Params));
  std::optional<ByteView> Body;
  if (Request.PostStream)
    Body = ByteView(reinterpret_cast<const std::uint8_t*>(Request.PostStream->data()),
                    Request.PostStream->size());
  Portico.LoadParams(Request.RawHTTPCommand, Request_Params, Body);
}

}  // namespace portico::app
