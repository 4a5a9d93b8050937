// The road of one device request through the application: decode it with a fresh
// TPortico, prepare the fixed reply and write the log entry. Every front end (the decode
// tool, the headless server, the window) calls this and only shows what it returns.
#pragma once

#include "app/core/command_report.h"
#include "app/core/request_summary.h"
#include "devices/device_observation.h"
#include "http/device_request.h"
#include "protocol/http_params.h"
#include "records/stored_record.h"
#include "text/line_store.h"
#include "text/text.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portico::app {

class TReplyCommandFile;

// The operator's settings as one request reads them. A value: the front end takes a
// snapshot when the request is handled, so a change made meanwhile applies to the next.
struct TRequestSettings {
  Text Password;                 // shared with the device; used unchanged, not trimmed
  bool Crypto_Enable = false;    // blocks and parts are enciphered
  bool Clear_List = true;        // the log is emptied before this request's entry
  bool Show_Fields = false;      // the display of the whole record follows the entry
  bool Show_Password = false;    // the device's numeric Password in clear in display and JSON
  bool Want_Json = false;        // also give the record as JSON
  bool Want_Lines = true;        // give the log entry's lines (off: the JSON record alone)
  bool Want_Entry_Text = false;  // give the log entry's lines as UTF-8 text (Entry_Text)
  bool Want_Stored = false;      // give the record's columns for the record store and web page
  // Keep the decoded fields (THandledRequest::Params) instead, so that the columns can be
  // made later, on whichever thread reads them (StoredColumnsOf).
  bool Want_Params = false;
  bool Want_Device = false;  // give what the device roster learns from the request
  // Envelope mode: when set, the reply is the reply envelope for the
  // request's session with these commands (enciphered when Crypto_Enable is) instead
  // of the fixed reply. Shared by every snapshot that names the same file.
  std::shared_ptr<TReplyCommandFile> Reply_Commands;
  // The commands queued for devices: a request with a non-zero Device_Id that has some
  // queued is answered with the reply envelope for its session, the file's commands first
  // (when there is a file), then up to commands::Max_Per_Reply of the queued ones. A
  // device with nothing queued gets the reply it would get without a queue. Shared by
  // every snapshot.
  std::shared_ptr<commands::TCommandQueue> Command_Queue;
};

// The reply the server sends for a handled request.
struct TReply {
  std::string CharSet;      // "ISO-8859-9"
  std::string ContentType;  // "text/file"
  Text ContentText;         // the fixed reply text
  // What the log shows for the reply when it is not ContentText as it stands: for a
  // plain envelope, its lines one log line each, escaped as device text is (ShownInLog),
  // since the session line repeats the device's Session_Id; for an enciphered one, its
  // hexadecimal line, then "-- reply commands: N --" and the commands it deciphers to,
  // one a line and escaped alike (as portico-device shows them). Empty otherwise.
  Text Shown_Text;
};

// What handling one request produced; plain values, safe to pass between threads.
struct THandledRequest {
  // Empty the log before adding this entry (the clear switch).
  bool Clear_Log = false;
  // The lines of this request's log entry: user parameters and separator, then the record
  // display when asked for. Control characters from the device are shown escaped
  // (ShownInLog), so each request adds exactly these lines. The log shows the reply after
  // them (ShowReply): an empty line and ReplyShownInLog(Reply).
  TLineStore Entry_Lines;
  // The same lines in UTF-8, each ending in "\n", when Want_Entry_Text was set: what a log
  // of UTF-8 text (TUtf8Log) writes for Entry_Lines, made without them.
  std::string Entry_Text;
  TReply Reply;  // ContentText: the fixed reply or the envelope's reply text
  // The decoded record as one line of JSON (portico-decode --json's object), when
  // Want_Json was set.
  std::optional<std::string> Json;
  // What the operator should hear about this request, one sentence each (for example an
  // enciphered block that deciphered to nothing): the log shows each after the entry as a
  // line of its own, the JSON record as its Notice.
  std::vector<std::string> Notices;
  // How the request came (method, path, media type, body length) and what it carried.
  http::TRequestSummary Request;
  TRecordSummary Summary;
  // The record's columns as the record store keeps them, when Want_Stored was set: all
  // but when and from whom it came, its status and where it was captured, which the
  // server adds (StoredRecordOf).
  std::optional<records::TStoredRecord> Stored;
  // The decoded fields and the Show_Password setting they were handled with, when
  // Want_Params was set: what the columns are made from later.
  std::optional<THttpParams> Params;
  bool Show_Password = false;
  // For the command queue, once the reply has left (TCommandReport::ReplySent): the
  // queued commands the reply carries and the completion a Completed request reports.
  // Empty without a queue.
  TCommandReport Commands;
  // What the device roster learns from the record, when Want_Device was set: all but when
  // and from where it came, which the server adds (app/host/device_watch.h).
  std::optional<devices::TDeviceObservation> Device;
};

// The notices as one line: each sentence, separated by "; ".
std::string JoinedNotices(const std::vector<std::string>& Notices);

// Sets the reply's character set, media type and the fixed body text.
void PrepareReply(TReply& Reply);

// The reply as the log shows it: Shown_Text, or else ContentText.
const Text& ReplyShownInLog(const TReply& Reply);

// Handles one request: reads the body where Request holds it, copying none of it (pass an
// rvalue to spare a copy of the parameters too). Never fails on device input.
THandledRequest HandleRequest(http::TDeviceRequest Request, const TRequestSettings& Settings);

}  // namespace portico::app
