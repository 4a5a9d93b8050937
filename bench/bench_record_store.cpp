// What the record store costs: records per second through its queue and its writer thread
// into the file (Add, then Flush, which waits for the batch's transaction), and what Add
// alone costs the thread that answered the request. The records are card reads as the
// server keeps them: a decoded record of about 2.3 KB of JSON, short user parameters. The
// file goes to $TMPDIR (default /var/tmp, a disk) and is removed afterwards.
#include "records/record_store.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace portico::bench {
namespace {

using records::TStoredRecord;
using TShared = std::shared_ptr<const TStoredRecord>;

// The decoded record's JSON as record_json.cpp writes it for a card read: every field of
// the record by name, most of them at their defaults, the zones and sensors all zero
// (which the store leaves out of its file).
std::string RecordJson() {
  const auto Sixteen = [](const std::string& Item) {
    std::string Items = Item;
    for (int i = 1; i < 16; ++i) Items += "," + Item;
    return "[" + Items + "]}";
  };
  const std::string Zones =
      R"({"Enable":false,"Zones":)" + Sixteen(R"({"Group_Id":0,"Capacity":0,"AccessCount":0})");
  const std::string Sensors =
      R"({"EmergencyExit":false,"Fire":false,"Alarm":false,"TamperSwitch":false,)"
      R"("ExtraSensor1":false,"ExtraSensor2":false,"Readers":)" +
      Sixteen(R"({"Sensor1":false,"Sensor2":false,"Exit":false})");
  return R"({"Method":"GET","Path":"/portico","Content_Type":"","Body_Bytes":0,"Form":"query",)"
         R"("Block":"none","Enciphered":false,"Notice":"","User_Params":[["door","front"],)"
         R"(["site","north"]],"Session_Id":"S-1","Message_Type":1,"Completed_Type":0,)"
         R"("Process_Id":77,"Device_Id":1001,"Reader_Num":2,"Reader_Count":4,"Card_Id":1234567,)"
         R"("Registration_Number":0,"User_Count":0,"Log_Count":0,"Log_Event":21,"Data_Count":0,)"
         R"("Password":"********","Log_Event_Text":"Kart okundu","Log_Time":"2026-12-14T10:11:12.345",)"
         R"("Data":"","Data_Trailing_Zeros":0,"Group_Access_Zones":)" +
         Zones + ",\"Sensors\":" + Sensors +
         R"(,"Screen":{"Model":0,"Width":0,"Height":0},"Carried":["Session_Id","Message_Type",)"
         R"("Process_Id","Device_Id","Reader_Num","Reader_Count","Card_Id","Log_Event","Log_Time"]})";
}

TStoredRecord CardRead() {
  TStoredRecord R;
  R.Time_Received = "2026-12-14T09:11:12.345Z";
  R.Peer_Address = "192.168.1.20";
  R.Peer_Port = 50123;
  R.Method = "GET";
  R.Path = "/portico";
  R.Form = "query";
  R.Block = "none";
  R.Message_Type = 1;
  R.Device_Id = 1001;
  R.Session_Id = "S-1";
  R.Card_Id = "1234567";
  R.Reader_Num = 2;
  R.Log_Time = "2026-12-14T10:11:12.345";
  R.Log_Event = 21;
  R.User_Params = R"([["door","front"],["site","north"]])";
  R.Record = RecordJson();
  R.Reply = "OK";
  return R;
}

std::string StoreFile() {
  const char* Dir = std::getenv("TMPDIR");
  return std::string(Dir != nullptr && *Dir != '\0' ? Dir : "/var/tmp") +
         "/portico-bench-records-" + std::to_string(::getpid()) + ".db";
}

void RemoveStore(const std::string& File) {
  for (const char* Suffix : {"", "-wal", "-shm"}) std::filesystem::remove(File + Suffix);
}

// Count records with the Ids after Next, made as the book makes them (one shared copy
// each), outside the timed region.
std::vector<TShared> MakeRecords(benchmark::State& State, std::int64_t& Next, int Count) {
  State.PauseTiming();
  const TStoredRecord Pattern = CardRead();
  std::vector<TShared> Records;
  Records.reserve(static_cast<std::size_t>(Count));
  for (int i = 0; i < Count; ++i) {
    TStoredRecord R = Pattern;
    R.Id = ++Next;
    // Cards and sessions as a fleet sends them: the indexes take keys all over their range.
    R.Device_Id = static_cast<std::uint32_t>(1000 + R.Id % 100);
    R.Card_Id = std::to_string((R.Id * 7919) % 50000);
    R.Session_Id = "S-" + std::to_string(R.Id % 100) + "-" + std::to_string(R.Id / 100);
    Records.push_back(std::make_shared<const TStoredRecord>(std::move(R)));
  }
  State.ResumeTiming();
  return Records;
}

double ProcessCpuSeconds() {
  timespec Now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
  return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

// Wall time: the work is the writer thread's; the caller mostly waits in Flush. On a
// shared machine wall time also counts the time other programs held the cores, so the
// CPU seconds all threads spent on Add and Flush are counted too: Records_Per_Cpu_Second
// is what one core does.
void BM_StoreAddFlush(benchmark::State& State) {
  const std::string File = StoreFile();
  const int Batch = static_cast<int>(State.range(0));
  std::int64_t Next = 0;
  double Cpu = 0;
  {
    records::TRecordStore Store({File});
    for (auto _ : State) {
      std::vector<TShared> Records = MakeRecords(State, Next, Batch);
      const double Start = ProcessCpuSeconds();
      for (TShared& Record : Records) Store.Add(std::move(Record));
      Store.Flush();
      Cpu += ProcessCpuSeconds() - Start;
    }
    State.SetItemsProcessed(State.iterations() * Batch);
    State.counters["Records_Per_Cpu_Second"] =
        static_cast<double>(State.iterations() * Batch) / Cpu;
    State.counters["Not_Stored"] = static_cast<double>(Store.Not_Stored());
  }
  RemoveStore(File);
}
BENCHMARK(BM_StoreAddFlush)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the answering thread pays: the queue's push, while the writer writes meanwhile.
void BM_StoreAdd(benchmark::State& State) {
  const std::string File = StoreFile();
  std::int64_t Next = 0;
  {
    records::TRecordStore Store({File});
    std::vector<TShared> Records;
    std::size_t Used = 0;
    for (auto _ : State) {
      if (Used == Records.size()) {
        Records = MakeRecords(State, Next, 10000);
        Used = 0;
      }
      Store.Add(std::move(Records[Used++]));
    }
    State.SetItemsProcessed(State.iterations());
    State.counters["Not_Stored"] = static_cast<double>(Store.Not_Stored());
  }
  RemoveStore(File);
}
// Within the queue's bound (64 MiB): beyond it Add would only count the record.
BENCHMARK(BM_StoreAdd)->Iterations(20000);

}  // namespace
}  // namespace portico::bench
