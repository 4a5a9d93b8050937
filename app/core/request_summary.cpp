#include "app/core/request_summary.h"

namespace portico::app {

TRecordSummary SummarizeRecord(const TPortico& Portico) {
  TRecordSummary Summary;
  Summary.Form = Portico.Loaded_Form;
  Summary.Block = Portico.Loaded_Block;
  Summary.Enciphered = Portico.Crypto_Enabled && (Portico.Loaded_Block != TRequestBlock::None ||
                                                  Portico.Loaded_Form == TRequestForm::Multipart);
  Summary.Undeciphered = Portico.UndecipheredCount();
  const THttpParams& P = Portico.Params;
  Summary.Message_Type = P.Message_Type;
  Summary.Device_Id = P.Device_Id;
  Summary.Card_Id = P.Card_Id;
  Summary.Session_Id = P.Session_Id;
  return Summary;
}

std::string_view FormName(TRequestForm Form) {
  switch (Form) {
    case TRequestForm::Query:
      return "query";
    case TRequestForm::Form:
      return "form";
    case TRequestForm::Multipart:
      return "multipart";
  }
  // Reached only by a value outside the enumerators, which gets the name of TRecordSummary's
  // default form.
  return "query";
}

std::string_view BlockName(TRequestBlock Block) {
  switch (Block) {
    case TRequestBlock::None:
      return "none";
    case TRequestBlock::B:
      return "b";
    case TRequestBlock::B_Urlencoded:
      return "b_urlencoded";
  }
  return "none";
}

std::string_view MessageTypeName(THttpMessageType Type) {
  switch (Type) {
    case hmtNone:
      return "None";
    case hmtRead_Card:
      return "Read_Card";
    case hmtI_Am_Here:
      return "I_Am_Here";
    case hmtLog_Record:
      return "Log_Record";
    case hmtCompleted:
      return "Completed";
  }
  // Unlike the two functions above, this one gives an unknown value no known name, so a caller can
  // tell it from hmtNone.
  return {};
}

}  // namespace portico::app
