// What portico-device does with a built request: write it out (--dry-run), send it once and
// show the reply, or send it many times (--count) and summarize.
#pragma once

#include "tools/device/device_options.h"
#include "tools/device/net/net_support.h"

#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

namespace portico::tools {

// Writes Raw_Request to Out as it would go on the wire. Returns 0.
int WriteDryRun(const std::string& Raw_Request, std::ostream& Out);

// Sends Raw_Request once and prints the reply's status line and body on Out; with
// Options.Crypto, a reply that is an enciphered envelope is shown deciphered too. Returns 0
// for a 2xx reply, 1 for another reply or a failure (said on Err).
int SendOnceAndShow(const net::TEndpoint& Endpoint, const std::string& Raw_Request,
                    const TDeviceOptions& Options, std::ostream& Out, std::ostream& Err);

// Sends Raw_Request Options.Count times over Options.Concurrency connections and prints the
// summary on Out; a progress bar goes to Err when Err_Is_Terminal. SIGINT (Ctrl-C) or
// SIGTERM stops the run: the summary says what was done so far, and the status is 128 plus
// the signal's number (130, 143). Otherwise returns 0 when every request had a 2xx reply, 1
// otherwise or for a failure (said on Err).
int RunLoadAndSummarize(const net::TEndpoint& Endpoint, const std::string& Raw_Request,
                        const TDeviceOptions& Options, std::ostream& Out, std::ostream& Err,
                        bool Err_Is_Terminal);

// The same for several requests, sent in their order and cycled through (replay).
int RunLoadAndSummarize(const net::TEndpoint& Endpoint,
                        const std::vector<std::string>& Raw_Requests, const TDeviceOptions& Options,
                        std::ostream& Out, std::ostream& Err, bool Err_Is_Terminal);

// Sends each request once, in order, one after the other, each shown as SendOnceAndShow
// shows it under a line naming it ("-- request <n>: <file>, byte offset <o> --"). Returns
// 0 when every reply was 2xx, 1 otherwise; a failure does not stop the requests after it.
struct TReplayRequest;
int ReplayOneByOne(const net::TEndpoint& Endpoint, const std::vector<TReplayRequest>& Requests,
                   const TDeviceOptions& Options, std::ostream& Out, std::ostream& Err);

// The text for standard error of a failure: the tool's own errors as they are, others in
// plain words ("out of memory") rather than a library's internal text.
std::string FailureText(const std::exception& Failure);

}  // namespace portico::tools
