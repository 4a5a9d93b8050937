#include "app/core/request_pipeline.h"

#include "app/core/log_text.h"
#include "app/core/parameter_log.h"
#include "app/core/record_json.h"
#include "app/core/reply_commands.h"
#include "app/core/request_decoding.h"
#include "protocol/name_value_list.h"

namespace portico::app {

void PrepareReply(TReply& Reply) {
  Reply.CharSet = "ISO-8859-9";
  Reply.ContentType = "text/file";
  Reply.ContentText = AsciiToText("<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
}

Text ReplyShownInLog(TextView Reply_Text) {
  Text Shown;
  Shown.reserve(Reply_Text.size());
  for (std::size_t i = 0; i < Reply_Text.size(); ++i) {
    if (Reply_Text[i] == u'\r' && i + 1 < Reply_Text.size() && Reply_Text[i + 1] == u'\n') {
      if (i + 2 == Reply_Text.size()) break;
      continue;
    }
    Shown += Reply_Text[i];
  }
  return Shown;
}

namespace {

// The envelope for the request's session with the file's commands, in the order given.
void PrepareEnvelopeReply(TReply& Reply, TPortico& Portico, TReplyCommandFile& File,
                          std::vector<std::string>& Notices) {
  TReplyCommandsNow Now = File.Current();
  if (!Now.Notice.empty()) Notices.push_back(std::move(Now.Notice));
  for (const Text& Command : *Now.Commands) Portico.Add_Command(Command);
  Reply.ContentText = Portico.Get_Sent_Data();
}

}  // namespace

THandledRequest HandleRequest(const http::TDeviceRequest& Request,
                              const TRequestSettings& Settings) {
  THandledRequest Handled;
  Handled.Clear_Log = Settings.Clear_List;
  const auto Portico = DecodeRequest(Request, Settings.Password, Settings.Crypto_Enable);
  PrepareReply(Handled.Reply);
  if (Settings.Reply_Commands)
    PrepareEnvelopeReply(Handled.Reply, *Portico, *Settings.Reply_Commands, Handled.Notices);

  TNameValueList Lines;
  AppendLogEntry(Lines, Portico->Params);
  if (Settings.Show_Fields) AppendRecordDisplay(Lines, Portico->Params, Settings.Show_Password);
  Handled.Log_Lines = Lines.Lines();
  if (Settings.Append_Reply) {
    // The reply follows the entry after an empty line.
    Handled.Log_Lines.emplace_back();
    Handled.Log_Lines.push_back(ReplyShownInLog(Handled.Reply.ContentText));
  }
  for (const Text& Name : Portico->Undeciphered)
    Handled.Notices.push_back("the enciphered " + ToUtf8(ShownInLog(Name)) +
                              " deciphered to nothing: is the password right?");

  if (Settings.Want_Json) Handled.Json = RecordToJson(Portico->Params, Settings.Show_Password);
  return Handled;
}

}  // namespace portico::app
