// TPortico construction with a password plus LoadParams, per device request, for one
// card-read message in the three forms a device sends it: query parameters of a GET,
// a multipart POST body with short-name parts, and a plain "b" block in a GET.
#include "bench/bench_support.h"
#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/portico.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portico::bench {
namespace {

constexpr std::u16string_view Device_Password = u"Kapi-2024!";
constexpr std::size_t Pool_Batch = 64;

struct TField {
  std::u16string_view Long_Name;
  std::u16string_view Short_Name;
  std::u16string_view Value;
};

// A card read from reader 2 of a four-reader door controller.
constexpr TField Card_Read[] = {
    {u"Session_Id", u"SA", u"7F3A9C41D07B5E68"},
    {u"Message_Type", u"MT", u"1"},
    {u"Device_Id", u"DI", u"100245"},
    {u"Reader_Num", u"RN", u"2"},
    {u"Reader_Count", u"RC", u"4"},
    {u"Card_Id", u"CI", u"3735928559"},
    {u"Log_Time", u"LT", u"2024-05-17 08:42:13"},
    {u"Sensors", u"SN", u"1441151880758558720"},
    {u"Group_Access_Zones", u"GA",
     u"1,10,50,3,11,40,0,12,25,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
     u"0,0,0,0,0,0,0,0,0,0"},
};

// Parameters outside the vocabulary, which LoadParams copies into User_Params.
constexpr std::pair<std::u16string_view, std::u16string_view> User_Fields[] = {
    {u"Firmware", u"3.2.7"},
    {u"Door_Name", u"Main Entrance"},
};

TNameValueList QueryParams() {
  TNameValueList List;
  for (const TField& F : Card_Read) List.AddPair(F.Long_Name, F.Value);
  for (const auto& [Name, Value] : User_Fields) List.AddPair(Name, Value);
  return List;
}

Text BlockText() {
  Text Block;
  for (const TField& F : Card_Read) {
    if (!Block.empty()) Block += u'&';
    Block.append(F.Long_Name).append(u"=").append(F.Value);
  }
  return Block;
}

TNameValueList BlockParams(TextView Block) {
  TNameValueList List;
  List.AddPair(u"b", Block);
  for (const auto& [Name, Value] : User_Fields) List.AddPair(Name, Value);
  return List;
}

// A body as curl -F writes it: one part per field under its two-letter name.
Bytes MultipartBody() {
  const std::string Boundary = "------------------------d74496d66958873e";
  std::string Body;
  for (const TField& F : Card_Read) {
    Body += "--" + Boundary + "\r\n";
    Body += "Content-Disposition: form-data; name=\"" + ToUtf8(F.Short_Name) + "\"\r\n\r\n";
    Body += ToUtf8(F.Value) + "\r\n";
  }
  Body += "--" + Boundary + "--\r\n";
  return Bytes(Body.begin(), Body.end());
}

// The benchmarks time the real path only if the message really decodes.
bool DecodedCardRead(const TPortico& Portico) {
  return Portico.Params.Message_Type == hmtRead_Card && Portico.Params.Card_Id == 3735928559u &&
         Portico.Params.Reader_Count == 4 && Portico.Params.Session_Id == u"7F3A9C41D07B5E68" &&
         Portico.Params.Access_Zones.Enable();
}

void RunGet(benchmark::State& State, TNameValueList Request, bool Crypto_Enable,
            std::size_t Expected_User_Params) {
  const Text URI = RequestLine(u"GET", Request);
  {
    TPortico Check(Device_Password, Crypto_Enable);
    const TNameValueList Copy = Request;
    Check.LoadParams(URI, Copy, nullptr);
    if (!DecodedCardRead(Check) || Check.Params.User_Params.Count() != Expected_User_Params) {
      State.SkipWithError("the request did not decode as a card read");
      return;
    }
  }
  TRequestPool Pool(std::move(Request), Pool_Batch);
  for (auto _ : State) {
    const TNameValueList& Request_Params = Pool.Next(State);
    TPortico Portico(Device_Password, Crypto_Enable);
    Portico.LoadParams(URI, Request_Params, nullptr);
    benchmark::DoNotOptimize(Portico.Params.Card_Id);
  }
  State.SetItemsProcessed(State.iterations());
}

// Construction alone: the password's conversion and key derivation.
void BM_TPortico_Construction(benchmark::State& State) {
  for (auto _ : State) {
    TPortico Portico(Device_Password, false);
    benchmark::DoNotOptimize(Portico.Password);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_TPortico_Construction);

// The headline figure: a card-read GET with ten query parameters.
void BM_LoadParams_Query_CardRead(benchmark::State& State) {
  RunGet(State, QueryParams(), false, std::size(User_Fields));
}
BENCHMARK(BM_LoadParams_Query_CardRead);

void BM_LoadParams_Multipart_ShortNames(benchmark::State& State) {
  const TNameValueList No_Query;
  const Text URI = RequestLine(u"POST", No_Query);
  const Bytes Body = MultipartBody();
  {
    TPortico Check(Device_Password, false);
    Check.LoadParams(URI, No_Query, &Body);
    if (!DecodedCardRead(Check)) {
      State.SkipWithError("the body did not decode as a card read");
      return;
    }
  }
  for (auto _ : State) {
    TPortico Portico(Device_Password, false);
    Portico.LoadParams(URI, No_Query, &Body);
    benchmark::DoNotOptimize(Portico.Params.Card_Id);
  }
  State.SetItemsProcessed(State.iterations());
  State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Body.size()));
}
BENCHMARK(BM_LoadParams_Multipart_ShortNames);

void BM_LoadParams_Block_Plain(benchmark::State& State) {
  RunGet(State, BlockParams(BlockText()), false, std::size(User_Fields));
}
BENCHMARK(BM_LoadParams_Block_Plain);

// The same block enciphered by the device, as a GET carries it with the cipher switch on.
// The block's bytes travel in the query as the text of the code page.
void BM_LoadParams_Block_Enciphered(benchmark::State& State) {
  TPortico Keyed(Device_Password, true);
  const Bytes Plain = TextToAnsiBytes(BlockText());
  Bytes Enciphered;
  std::int32_t Count = 0;
  Crypto(Keyed.Password, Plain, static_cast<std::int32_t>(Plain.size()), Enciphered, Count);
  RunGet(State, BlockParams(AnsiBytesToText(Enciphered)), true, std::size(User_Fields));
}
BENCHMARK(BM_LoadParams_Block_Enciphered);

}  // namespace
}  // namespace portico::bench
