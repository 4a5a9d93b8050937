// Decoding one device request: a fresh TPortico per request, loaded from what the HTTP
// layer handed over.
#pragma once

#include "http/device_request.h"
#include "protocol/portico.h"

#include <memory>

namespace portico::app {

// Creates a TPortico with the operator's password and cipher switch and runs LoadParams
// with the request line, the parameter list and the body (if any), which is read where
// Request holds it. The parameters move into the list LoadParams reads (pass an rvalue to
// spare a copy of a large request). Never fails on device input.
std::unique_ptr<TPortico> DecodeRequest(http::TDeviceRequest Request, TextView Password,
                                        bool Crypto_Enable);

// The same into a TPortico the caller holds (fresh from its constructor, LoadParams not
// yet called): one that lives on the stack spares a heap block of its size (over a
// kilobyte, beyond the allocator's per-thread caches) per request.
void LoadRequest(TPortico& Portico, http::TDeviceRequest Request);

}  // namespace portico::app
