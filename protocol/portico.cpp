#include "protocol/portico.h"

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/cipher_key.h"
#include "protocol/event_catalogue.h"
#include "protocol/multipart_reader.h"
#include "protocol/number_text.h"
#include "protocol/vocabulary.h"

#include <algorithm>
#include <array>

namespace portico {

TPortico::TPortico(TextView Password_Text, bool Crypto_Enable) {
  Password = KeyFromPassword(Password_Text);
  Crypto_Enabled = Crypto_Enable;
}

void TPortico::LoadParams(TextView URI, const TNameValueList& Request_Params,
                          const Bytes* PostStream) {
  LoadParams(URI, Request_Params,
             PostStream != nullptr ? std::optional<ByteView>(*PostStream) : std::nullopt);
}

void TPortico::LoadParams(TextView URI, const TNameValueList& Request_Params,
                          std::optional<ByteView> PostStream) {
  FURI = URI;
  FRequest_Params = &Request_Params;
  FPostStream = PostStream;

  // One pass over the request's lines both collects the user parameters and finds the
  // first line of each reserved name, for the lookups that follow.
  CopyUnreservedParams();
  if (IsPostRequest()) {
    LoadFromPost();
  } else {
    LoadFromQuery();
  }

  FURI = {};
  FRequest_Params = nullptr;
  FRequest_Names_Known = false;
  FPostStream.reset();
}

bool TPortico::IsPostRequest() const {
  // Case mapping goes character by character and trimming only removes characters of
  // code 32 and below, so the four characters after the leading ones decide.
  std::size_t First = 0;
  while (First < FURI.size() && FURI[First] <= u' ') ++First;
  if (FURI.size() - First < 4) return false;
  const TextView Method = FURI.substr(First, 4);
  // ASCII letters fold alike under every locale; only a character outside ASCII needs
  // the locale's upper case (a request line read byte by byte never holds one that
  // becomes a letter of "POST", but a caller may pass any text).
  if (std::all_of(Method.begin(), Method.end(), [](char16_t C) { return C < 128; }))
    return SameTextIgnoringAsciiCase(Method, u"POST");
  return UpperCase(Method) == u"POST";
}

std::size_t TPortico::UndecipheredCount() const {
  return static_cast<std::size_t>(
      std::count_if(Cipher_Doubts.begin(), Cipher_Doubts.end(), [](const TCipherDoubt& Doubt) {
        return Doubt.Kind != TCipherDoubtKind::cdLooks_Enciphered;
      }));
}

namespace {

// Bytes that held something but deciphered to nothing: plain items, or bytes that do not
// look like the cipher's output, mean the device did not encipher; anything else, most
// likely another password.
TCipherDoubtKind UndecipheredKind(ByteView Sent, bool Names_A_Field) {
  return Names_A_Field || !LooksEnciphered(Sent) ? TCipherDoubtKind::cdNot_Enciphered
                                                 : TCipherDoubtKind::cdUndeciphered;
}

}  // namespace

void TPortico::DecodeBlockParam(TextView Name, TextView Block_Text) {
  Bytes Block = TextToAnsiBytes(Block_Text);
  const bool Had_Bytes = !Block.empty();
  if (Crypto_Enabled) {
    // Deciphering replaces the block: once it has failed, what was sent is judged from
    // the text it came as.
    DecodeParamList(&Block, true, true, false, true);
    if (Had_Bytes && Block.empty())
      Cipher_Doubts.push_back(
          {UndecipheredKind(TextToAnsiBytes(Block_Text), NamesAField(Block_Text)), false,
           Text(Name)});
    return;
  }
  DecodeParamList(&Block, true, false, false, true);
  if (LooksEnciphered(Block) && !NamesAField(Block_Text))
    Cipher_Doubts.push_back({TCipherDoubtKind::cdLooks_Enciphered, false, Text(Name)});
}

void TPortico::LoadFromQuery() {
  Loaded_Form = TRequestForm::Query;
  if (const auto B = FirstRequestLine(BlockNameIndex); B >= 0) {
    Loaded_Block = TRequestBlock::B;
    DecodeBlockParam(u"b",
                     TNameValueList::ValueOf((*FRequest_Params)[static_cast<std::size_t>(B)]));
  } else if (FirstRequestLine(FieldNameIndex(TParamField::Session_Id)) >= 0) {
    DecodeParamList(nullptr, false, false, false, true);
  }
}

void TPortico::LoadFromPost() {
  Loaded_Form = FPostStream ? TRequestForm::Multipart : TRequestForm::Form;
  if (FPostStream) {
    LoadFromMultipart(*FPostStream);
  } else if (const auto B = FRequest_Params->IndexOfName(u"b_urlencoded"); B >= 0) {
    Loaded_Block = TRequestBlock::B_Urlencoded;
    DecodeBlockParam(u"b_urlencoded",
                     TNameValueList::ValueOf((*FRequest_Params)[static_cast<std::size_t>(B)]));
  } else {
    DecodeParamList(nullptr, false, false, false, true);
  }
}

void TPortico::DecodeParamList(Bytes* Block, bool Is_Block, bool Decipher, bool Collect_User_Params,
                               bool Assign_Fields) {
  TNameValueList Working;
  const TNameValueList* Source = &Working;
  if (Is_Block) {
    Bytes Empty;
    ReadBlockItems(Block != nullptr ? *Block : Empty, Decipher, Password, Working);
  } else if (FRequest_Params != nullptr) {
    // The request list itself serves as the working list: lookups only read it.
    Source = FRequest_Params;
  }
  if (Collect_User_Params && FRequest_Params != nullptr) CopyUnreservedParams();
  if (Assign_Fields) AssignFieldsFrom(*Source);
}

void TPortico::ReadBlockItems(Bytes& Block, bool Decipher, std::uint64_t Key,
                              TNameValueList& Working) {
  if (Decipher) {
    std::int32_t Unused = 0;
    Decrypto(Key, Block, static_cast<std::int32_t>(Block.size()), Block, Unused);
  }
  const Text Items = AnsiBytesToText(Block);
  const TextView All(Items);
  // A line is never longer than its item plus the "=" that an item without one gains,
  // and the "&" between items is not kept: the lines fit into the text's length + 1.
  const auto Separators = static_cast<std::size_t>(std::count(All.begin(), All.end(), u'&'));
  Working.Reserve(Separators + 1, All.size() + 1);
  std::size_t Start = 0;
  while (true) {
    const std::size_t Amp = All.find(u'&', Start);
    const TextView Item = All.substr(Start, Amp == TextView::npos ? TextView::npos : Amp - Start);
    const std::size_t Eq = Item.find(u'=');
    const TextView Name = Item.substr(0, Eq);
    TextView Value;
    if (Eq != TextView::npos) {
      Value = Item.substr(Eq + 1);
      Value = Value.substr(0, Value.find(u'='));  // a second "=" ends the value
    }
    if (!TrimControl(Name).empty()) Working.AddPair(Name, Value);
    if (Amp == TextView::npos) break;
    Start = Amp + 1;
  }
}

void TPortico::CopyUnreservedParams() {
  // Room for all the request's lines at once: a large request's user parameters would
  // otherwise pass through copies of twice their size as the list grows.
  Params.User_Params.Reserve(Params.User_Params.Count() + FRequest_Params->Count(),
                             Params.User_Params.Store().Chars() + FRequest_Params->Store().Chars());
  FRequest_Names.fill(-1);
  std::int32_t Position = 0;
  for (const TextView Line : FRequest_Params->Store()) {
    const std::int32_t At = Position++;
    const std::size_t Eq = FindChar(Line, u'=');
    if (Eq == TextView::npos) continue;  // no name
    const TextView Name = Line.substr(0, Eq);
    if (const int Reserved = ReservedNameIndex(Name); Reserved >= 0) {
      const auto Slot = static_cast<std::size_t>(Reserved);
      if (FRequest_Names[Slot] < 0) {
        FRequest_Names[Slot] = At;
        FRequest_Values[Slot] = Line.substr(Eq + 1);
      }
      continue;
    }
    if (TrimControl(Name).empty()) continue;
    // Only the first parameter of a name is kept.
    Params.User_Params.AddPairIfNewName(Name, Line.substr(Eq + 1));
  }
  FRequest_Names_Known = true;
}

std::ptrdiff_t TPortico::FirstRequestLine(int Reserved) const {
  if (!FRequest_Names_Known)
    return FRequest_Params->IndexOfName(ReservedParamNames[static_cast<std::size_t>(Reserved)]);
  return FRequest_Names[static_cast<std::size_t>(Reserved)];
}

void TPortico::AssignFieldsFrom(const TNameValueList& Source) {
  // For every field, the first line under its long name; fields then take their values
  // in the vocabulary's order. A missing name reads as empty text.
  std::array<TextView, ParamFieldCount> Values{};
  std::array<bool, ParamFieldCount> Found{};
  if (&Source == FRequest_Params && FRequest_Names_Known) {
    // The request's own lines were classified as the user parameters were collected.
    for (std::size_t i = 0; i < ParamFieldCount; ++i) {
      if (FRequest_Names[i + 1] < 0) continue;
      Found[i] = true;
      Values[i] = FRequest_Values[i + 1];
    }
  } else {
    for (const TextView Line : Source.Store()) {
      const std::size_t Eq = FindChar(Line, u'=');
      if (Eq == TextView::npos) continue;
      const int Field = LongNameIndex(Line.substr(0, Eq));
      if (Field < 0 || Found[static_cast<std::size_t>(Field)]) continue;
      Found[static_cast<std::size_t>(Field)] = true;
      Values[static_cast<std::size_t>(Field)] = Line.substr(Eq + 1);
    }
  }
  for (std::size_t i = 0; i < ParamFieldCount; ++i) {
    AssignParamField(Params, ParamNames[i].Field, Values[i]);
    if (Found[i]) Params.Carried.Set(ParamNames[i].Field);
  }
}

void TPortico::LoadFromMultipart(ByteView Body) {
  // The reader lives within this call, so it may read the body where it lies.
  TIHTTPFormData Reader(Password);
  Reader.Get_Post_Params_In_Place(Body);
  // A part's value, deciphered when the switch is on. A part that does not fit the
  // switch is noted: with it on, one that held bytes but deciphers to none; with it off,
  // one that looks enciphered (Data holds any bytes, so only a block or a field's text
  // can tell).
  const auto Value = [&](TextView Name, bool Is_Block, bool Is_Data) {
    Bytes Result = Reader.Get_Values(Name, Crypto_Enabled);
    if (Crypto_Enabled) {
      if (!Result.empty()) return Result;
      const Bytes Sent = Reader.Get_Values(Name, false);
      if (!Sent.empty())
        Cipher_Doubts.push_back(
            {UndecipheredKind(Sent, Is_Block && NamesAField(Sent)), true, Text(Name)});
    } else if (!Is_Data && LooksEnciphered(Result) && !(Is_Block && NamesAField(Result))) {
      Cipher_Doubts.push_back({TCipherDoubtKind::cdLooks_Enciphered, true, Text(Name)});
    }
    return Result;
  };

  if (Reader.Exists_Param(u"b")) {
    Loaded_Block = TRequestBlock::B;
    Bytes Block = Value(u"b", true, false);
    DecodeParamList(&Block, true, false, false, true);
    return;
  }
  for (const TParamName& Entry : ParamNames) {
    if (!Reader.Exists_Param(Entry.Short_Name)) continue;
    Params.Carried.Set(Entry.Field);
    if (Entry.Field == TParamField::Data) {
      Params.Data = Value(Entry.Short_Name, false, true);
    } else {
      AssignParamField(Params, Entry.Field, AnsiBytesToText(Value(Entry.Short_Name, false, false)));
    }
  }
}

TextView TPortico::EventToString(TLogEvent ALog_Event) { return EventText(ALog_Event); }

bool TPortico::IsSuccessEvent(TLogEvent AEvent) const { return IsSuccessLogEvent(AEvent); }

}  // namespace portico
