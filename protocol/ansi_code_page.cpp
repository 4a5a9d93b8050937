#include "protocol/ansi_code_page.h"

#include "text/iconv_handle.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace portico {
namespace {

struct TCodePageTables {
  std::string Name;
  std::array<char16_t, 256> ToText{};
  // Character -> byte + 1; 0 means "not in the code page".
  std::array<std::uint16_t, 65536> ToByte{};
};

// The iconv name for what a user typed: bare numbers are Windows code pages.
std::string IconvName(const std::string& Name) {
  bool AllDigits = !Name.empty();
  for (char C : Name) AllDigits = AllDigits && std::isdigit(static_cast<unsigned char>(C));
  if (AllDigits) return "WINDOWS-" + Name;
  return AsciiUpperCase(Name);
}

std::unique_ptr<TCodePageTables> BuildTables(const std::string& Name) {
  // iconv reads the empty name as "the locale's character set", which is not a choice.
  if (Name.empty()) throw std::invalid_argument("no code page named");
  const std::string Iconv = IconvName(Name);
  const TIconvHandle Cd("UTF-16LE", Iconv.c_str());
  if (!Cd.Valid()) throw std::invalid_argument("unknown code page: " + Name);

  auto Tables = std::make_unique<TCodePageTables>();
  Tables->Name = Iconv;
  std::array<bool, 256> Defined{};
  for (int B = 0; B < 256; ++B) {
    char In = static_cast<char>(B);
    char Out[8];
    char* InP = &In;
    char* OutP = Out;
    std::size_t InLeft = 1;
    std::size_t OutLeft = sizeof Out;
    Cd.Reset();
    std::size_t Rc = iconv(Cd.Get(), &InP, &InLeft, &OutP, &OutLeft);
    if (Rc == static_cast<std::size_t>(-1) && errno == EINVAL) {
      // The byte only starts a longer sequence: a multi-byte code page.
      throw std::invalid_argument("not a single-byte code page: " + Name);
    }
    // Some converters (Windows-1258) hold a base letter back in case a combining mark
    // follows; flushing makes them give it up.
    if (Rc != static_cast<std::size_t>(-1)) Rc = iconv(Cd.Get(), nullptr, nullptr, &OutP, &OutLeft);
    const std::size_t Produced = sizeof Out - OutLeft;
    if (Rc != static_cast<std::size_t>(-1) && InLeft == 0 && Produced == 2) {
      const auto C = static_cast<char16_t>(static_cast<unsigned char>(Out[0]) |
                                           (static_cast<unsigned char>(Out[1]) << 8));
      if (Tables->ToByte[C] == 0) {
        Tables->ToText[B] = C;
        Tables->ToByte[C] = static_cast<std::uint16_t>(B + 1);
        Defined[B] = true;
      }
    } else if (Produced > 2) {
      throw std::invalid_argument("not a single-byte code page: " + Name);
    }
  }

  // Undefined bytes take the character of the same value, as the Windows host does for
  // its 0x80..0x9F holes; should that character already belong to another byte, a
  // private-use character keeps the byte recoverable.
  for (int B = 0; B < 256; ++B) {
    if (Defined[B]) continue;
    char16_t C = static_cast<char16_t>(B);
    if (Tables->ToByte[C] != 0) C = static_cast<char16_t>(0xF700 + B);
    Tables->ToText[B] = C;
    Tables->ToByte[C] = static_cast<std::uint16_t>(B + 1);
  }
  return Tables;
}

}  // namespace

// The uses begun on one thread: each thread counts its own, on a cache line of its own,
// so that threads decoding side by side write no memory they share.
struct alignas(64) TCodePageUseSlot {
  std::atomic<int> Uses{0};
  bool Taken = false;  // by a living thread; under the registry's lock
};

namespace {

// Tables stay alive for the life of the process once built, so a reader that loaded
// the pointer never sees them freed under it.
struct TCodePageRegistry {
  std::mutex Guard;  // installing tables, handing out use slots
  std::vector<std::unique_ptr<TCodePageTables>> Built;
  std::atomic<const TCodePageTables*> Current{nullptr};
  std::atomic<std::uint64_t> Generation{0};
  // Every use slot handed out so far; a slot is never freed, a thread that ends gives
  // its slot back for the next thread to take.
  std::vector<std::unique_ptr<TCodePageUseSlot>> Slots;
  // Set while SetAnsiCodePage looks at the slots and installs tables.
  std::atomic<bool> Installing{false};

  TCodePageRegistry() { Install(BuildTables("WINDOWS-1254")); }

  // Under Guard.
  void Install(std::unique_ptr<TCodePageTables> Tables) {
    Current.store(Tables.get(), std::memory_order_release);
    Generation.fetch_add(1, std::memory_order_acq_rel);
    Built.push_back(std::move(Tables));
  }
};

// Never destroyed: threads that end after the statics have gone (the I/O threads of a
// server held in a static) still give their slots back, and a use still counts. Made on
// the heap and never freed, its memory stays reachable (not a leak).
TCodePageRegistry& Registry() {
  static TCodePageRegistry* const Instance = new TCodePageRegistry();
  return *Instance;
}

// The slot of the calling thread, taken at its first use and given back when it ends.
class TThreadSlot {
 public:
  TThreadSlot() {
    TCodePageRegistry& R = Registry();
    std::lock_guard Lock(R.Guard);
    for (const auto& Slot : R.Slots)
      if (!Slot->Taken) FSlot = Slot.get();
    if (FSlot == nullptr) FSlot = R.Slots.emplace_back(std::make_unique<TCodePageUseSlot>()).get();
    FSlot->Taken = true;
  }
  ~TThreadSlot() {
    // Uses begun here and still alive elsewhere stay counted in the slot.
    std::lock_guard Lock(Registry().Guard);
    FSlot->Taken = false;
  }
  TThreadSlot(const TThreadSlot&) = delete;
  TThreadSlot& operator=(const TThreadSlot&) = delete;

  TCodePageUseSlot* Get() const { return FSlot; }

 private:
  TCodePageUseSlot* FSlot = nullptr;
};

const TCodePageTables& CurrentTables() {
  return *Registry().Current.load(std::memory_order_acquire);
}

}  // namespace

std::uint64_t AnsiCodePageGeneration() {
  return Registry().Generation.load(std::memory_order_acquire);
}

std::string AnsiCodePageName() { return CurrentTables().Name; }

void SetAnsiCodePage(const std::string& Name) {
  TCodePageRegistry& R = Registry();
  auto Tables = BuildTables(Name);
  std::lock_guard Lock(R.Guard);
  // The flag is raised before the slots are read and a use counts itself before it reads
  // the flag (both sequentially consistent): either this sees the use or the use sees
  // the flag and steps back.
  R.Installing.store(true, std::memory_order_seq_cst);
  bool Idle = true;
  for (const auto& Slot : R.Slots) Idle = Idle && Slot->Uses.load(std::memory_order_seq_cst) == 0;
  if (Idle) R.Install(std::move(Tables));
  R.Installing.store(false, std::memory_order_release);
  if (!Idle) throw std::logic_error("the code page cannot change while a request is being decoded");
}

TCodePageUse::TCodePageUse() {
  thread_local const TThreadSlot Own;
  FSlot = Own.Get();
  const std::atomic<bool>& Installing = Registry().Installing;
  // A use that begins while tables are being installed steps back and waits for the few
  // instructions that takes.
  while (true) {
    FSlot->Uses.fetch_add(1, std::memory_order_seq_cst);
    if (!Installing.load(std::memory_order_seq_cst)) return;
    FSlot->Uses.fetch_sub(1, std::memory_order_seq_cst);
    while (Installing.load(std::memory_order_acquire)) std::this_thread::yield();
  }
}

TCodePageUse::~TCodePageUse() { FSlot->Uses.fetch_sub(1, std::memory_order_release); }

Text AnsiBytesToText(const std::uint8_t* Data, std::size_t Count) {
  const TCodePageTables& T = CurrentTables();
  Text Result(Count, u'\0');
  for (std::size_t i = 0; i < Count; ++i) Result[i] = T.ToText[Data[i]];
  return Result;
}

Bytes TextToAnsiBytes(TextView Source) {
  const TCodePageTables& T = CurrentTables();
  Bytes Result(Source.size());
  for (std::size_t i = 0; i < Source.size(); ++i) {
    const std::uint16_t B = T.ToByte[Source[i]];
    Result[i] = B != 0 ? static_cast<std::uint8_t>(B - 1) : std::uint8_t{'?'};
  }
  return Result;
}

}  // namespace portico
