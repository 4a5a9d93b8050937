#include "app/core/request_pipeline.h"

#include "app/core/cipher_notice.h"
#include "app/core/log_entry.h"
#include "app/core/record_json.h"
#include "app/core/reply_commands.h"
#include "app/core/request_decoding.h"
#include "app/core/stored_record_of.h"
#include "protocol/ansi_code_page.h"
#include "protocol/completed_type.h"
#include "protocol/name_value_list.h"
#include "protocol/reply_envelope_text.h"
#include "protocol/vocabulary.h"
#include "text/shown_text.h"

namespace portico::app {

void PrepareReply(TReply& Reply) {
  Reply.CharSet = "ISO-8859-9";
  Reply.ContentType = "text/file";
  static const Text Fixed = AsciiToText("<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  Reply.ContentText = Fixed;
}

const Text& ReplyShownInLog(const TReply& Reply) {
  return Reply.Shown_Text.empty() ? Reply.ContentText : Reply.Shown_Text;
}

namespace {

// An enciphered envelope as the log shows it: the hexadecimal line as sent, then its
// commands as the device reads them. The reply is deciphered again and compared with the
// envelope it was made from, so the log shows what the cipher really carries; the
// commands are taken from the envelope's own lines, since a Session_Id holding CR LF
// would take the deciphered text apart.
void ShowEncipheredReply(TReply& Reply, TPortico& Portico) {
  Reply.Shown_Text = Reply.ContentText;
  const TNameValueList& Lines = Portico.Get_Response();
  // Each line as the code page carries it, as Get_Sent_Data enciphered it.
  const auto Carried = [](TextView Line) { return AnsiBytesToText(TextToAnsiBytes(Line)); };
  Text Expected;
  for (std::size_t i = 0; i < Lines.Count(); ++i) Expected += Carried(Lines[i]) + u"\r\n";
  if (DecipherReply(Reply.ContentText, Portico.Password) != Expected) {
    Reply.Shown_Text += u"\n-- the reply does not decipher to its envelope under the key --";
    return;
  }
  TReplyEnvelope Envelope{Carried(Portico.Params.Session_Id), {}};
  // The session line, "{", the commands, "}".
  for (std::size_t i = 2; i + 1 < Lines.Count(); ++i)
    Envelope.Commands.push_back(Carried(Lines[i]));
  std::string Shown = ShowReplyCommands(Envelope);
  if (!Shown.empty() && Shown.back() == '\n') Shown.pop_back();
  Reply.Shown_Text += u'\n';
  Reply.Shown_Text += FromUtf8(Shown);
}

// The envelope for the request's session with the file's commands (when there is a
// file), in the order given, then the queued commands of the delivery, in queue order.
void PrepareEnvelopeReply(TReply& Reply, TPortico& Portico, TReplyCommandFile* File,
                          const commands::TCommandDelivery* Delivery,
                          std::vector<std::string>& Notices) {
  if (File != nullptr) {
    TReplyCommandsNow Now = File->Current();
    if (!Now.Notice.empty()) Notices.push_back(std::move(Now.Notice));
    for (const Text& Command : *Now.Commands) Portico.Add_Command(Command);
  }
  if (Delivery != nullptr)
    for (const commands::TDeliveredCommand& Queued : Delivery->Commands())
      Portico.Add_Command(Queued.Command);
  Reply.ContentText = Portico.Get_Sent_Data();
  if (Portico.Crypto_Enabled) {
    ShowEncipheredReply(Reply, Portico);
    return;
  }
  // Built from the envelope's lines, not by splitting the text: a Session_Id holding
  // CR LF would otherwise pass for lines of its own.
  const TNameValueList& Envelope = Portico.Get_Response();
  for (std::size_t i = 0; i < Envelope.Count(); ++i) {
    if (i > 0) Reply.Shown_Text += u'\n';
    Reply.Shown_Text += ShownInLog(Envelope[i]);
  }
}

// What the request has to do with the queue: the device's queued commands to carry (a
// single atomic load when nothing is queued anywhere) when its reply has a body (not
// for HEAD, whose reply would leave without them) and, for a Completed request while
// some command is unfinished, its completion, told once the reply has left.
void TakeQueuedCommands(TCommandReport& Report,
                        const std::shared_ptr<commands::TCommandQueue>& Queue,
                        const TPortico& Portico, bool Reply_Has_Body) {
  const THttpParams& P = Portico.Params;
  if (P.Device_Id == 0) return;
  commands::TCommandDelivery Delivery;
  if (Reply_Has_Body) Delivery = Queue->TakeForReply(P.Device_Id);
  if (!Delivery.Empty())
    Report.Delivery = std::make_shared<commands::TCommandDelivery>(std::move(Delivery));
  if (P.Message_Type == hmtCompleted && !Queue->Idle())
    Report.Completion = TCommandCompletion{
        P.Device_Id, P.Process_Id != 0 ? std::optional(P.Process_Id) : std::nullopt,
        CompletedTypeName(P.Completed_Type), IsErrorCompletedType(P.Completed_Type)};
  if (!Report.Empty()) Report.Queue = Queue;
}

// The first bytes of the Session_Id in UTF-8, cut before it is converted: a device may
// send megabytes of it. ASCII, what devices send, is copied unit by unit; anything else
// goes through the converter.
void SetSessionId(devices::TDeviceObservation& Seen, TextView Session_Id) {
  constexpr std::size_t Max = devices::Max_Session_Id_Bytes;
  // Each unit is at least one byte: more than Max units are never needed.
  const TextView Units = Session_Id.substr(0, Max);
  char Ascii[Max];
  std::size_t Size = 0;
  for (const char16_t Unit : Units) {
    if (Unit >= 0x80) {
      Seen.Session_Id = ToUtf8(Units);
      return;
    }
    Ascii[Size++] = static_cast<char>(Unit);
  }
  Seen.Session_Id = std::string_view(Ascii, Size);
}

void SetDeviceObservation(devices::TDeviceObservation& Seen, const THttpParams& Params,
                          const TRecordSummary& Summary) {
  Seen.Device_Id = Params.Device_Id;
  Seen.Message_Type = static_cast<std::uint8_t>(Params.Message_Type);
  SetSessionId(Seen, Params.Session_Id);
  Seen.Undeciphered = static_cast<std::uint32_t>(Summary.Undeciphered);
  // As it came: the roster reads it as a time on its own thread.
  if (Params.Carried.Has(TParamField::Log_Time)) Seen.Log_Time = Params.Log_Time;
}

}  // namespace

std::string JoinedNotices(const std::vector<std::string>& Notices) {
  std::string Joined;
  for (const std::string& Notice : Notices) {
    // Tests the text so far, not the position: "a" and "b" give "a; b", and an empty first notice
    // brings no separator.
    if (!Joined.empty()) Joined += "; ";
    Joined += Notice;
  }
  return Joined;
}

THandledRequest HandleRequest(http::TDeviceRequest Request, const TRequestSettings& Settings) {
  THandledRequest Handled;
  Handled.Clear_Log = Settings.Clear_List;
  Handled.Request = http::SummarizeRequest(Request);
  // On the stack: the object outlives nothing of this call.
  TPortico Portico(Settings.Password, Settings.Crypto_Enable);
  LoadRequest(Portico, std::move(Request));
  PrepareReply(Handled.Reply);
  if (Settings.Command_Queue)
    TakeQueuedCommands(Handled.Commands, Settings.Command_Queue, Portico,
                       Handled.Request.Method != "HEAD");
  if (Settings.Reply_Commands || Handled.Commands.Delivery)
    PrepareEnvelopeReply(Handled.Reply, Portico, Settings.Reply_Commands.get(),
                         Handled.Commands.Delivery.get(), Handled.Notices);

  if (Settings.Want_Lines) {
    TNameValueList Lines;
    AppendLogEntry(Lines, Portico.Params);
    if (Settings.Show_Fields) AppendRecordDisplay(Lines, Portico.Params, Settings.Show_Password);
    Handled.Entry_Lines = Lines.TakeLines();
  }
  if (Settings.Want_Entry_Text)
    AppendLogEntryText(Handled.Entry_Text, Portico.Params, Settings.Show_Fields,
                       Settings.Show_Password);
  for (std::string& Notice : CipherNotices(Portico.Cipher_Doubts))
    Handled.Notices.push_back(std::move(Notice));

  Handled.Summary = SummarizeRecord(Portico);
  // Made in its place: an observation is a value of a few hundred bytes.
  if (Settings.Want_Device)
    SetDeviceObservation(Handled.Device.emplace(), Portico.Params, Handled.Summary);
  if (Settings.Want_Json || Settings.Want_Stored) {
    const std::string Notice = JoinedNotices(Handled.Notices);
    const TRequestKeys Keys{Handled.Request, Handled.Summary, Notice};
    TRecordJson Record = RecordToJson(Portico.Params, Settings.Show_Password, &Keys);
    if (Settings.Want_Stored) {
      Handled.Stored = StoredColumns(Handled, Portico.Params);
      Handled.Stored->User_Params = Record.User_Params();
    }
    std::string& Json = Record.Text;
    // A copy only when both the log and the store take the JSON.
    if (Settings.Want_Json) {
      if (Handled.Stored) Handled.Stored->Record = Json;
      Handled.Json = std::move(Json);
    } else if (Handled.Stored) {
      Handled.Stored->Record = std::move(Json);
    }
  }
  if (Settings.Want_Params) {
    Handled.Show_Password = Settings.Show_Password;
    Handled.Params = std::move(Portico.Params);
  }
  return Handled;
}

}  // namespace portico::app
